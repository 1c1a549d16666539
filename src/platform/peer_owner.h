#pragma once

#include <cstdint>

// Tells whether the program at the other end of an accepted loopback TCP connection runs as
// this process's user. The page's address is on the browser's command line, which every user
// of a Linux computer can read in /proc: a connection from another user's program must be
// refused before anything of it is read.
//
// Linux: the kernel's socket table names the owner of the peer's socket (sock_diag, through
// a netlink socket opened once, so the check needs no descriptor when they run out; else
// /proc/net/tcp); when neither answers, not ours. Windows: always ours, since another
// user's programs can't read our processes' command lines there (peer_owner_win.cpp).
// Used from one thread at a time.
class PeerOwnerCheck {
 public:
  PeerOwnerCheck();
  ~PeerOwnerCheck();
  PeerOwnerCheck(const PeerOwnerCheck&) = delete;
  PeerOwnerCheck& operator=(const PeerOwnerCheck&) = delete;

  bool isOwnUser(std::intptr_t socket);

 private:
  std::intptr_t m_handle = -1;  // the netlink socket on Linux
};
