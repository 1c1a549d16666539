/*
 * Decides whether a loopback connection comes from this user by finding which user owns the socket
 * at its far end. The two addresses of the accepted socket form the key; a netlink query looks
 * that pair up, and the kernel's text table is searched when the query gives no owner. Whatever
 * leaves the owner unknown counts as another user.
 */
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/peer_owner.h"

namespace {

// The two ends of a TCP connection over IPv4.
struct Ends {
  // Both ends keep their address and port in network byte order.
  sockaddr_in ours;
  sockaddr_in peer;
};

std::optional<Ends> endsOf(int fd) {
  Ends ends{};
  socklen_t length = sizeof ends.ours;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ends.ours), &length) != 0 ||
      ends.ours.sin_family != AF_INET) {
    return std::nullopt;
  }
  // getsockname overwrote the length, so it is set again.
  length = sizeof ends.peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &length) != 0 ||
      ends.peer.sin_family != AF_INET) {
    return std::nullopt;
  }
  return ends;
}

// The owner of the peer's socket by asking the kernel for exactly that socket: the one whose
// own end is the peer's and whose far end is ours.
std::optional<uid_t> ownerBySockDiag(int netlink, const Ends& ends) {
  if (netlink < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without NLM_F_DUMP the kernel looks up a single socket instead of listing many.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // Ports and addresses go in unconverted, because inet_diag takes them in network byte order too.
  message.request.id.idiag_sport = ends.peer.sin_port;
  message.request.id.idiag_dport = ends.ours.sin_port;
  message.request.id.idiag_src[0] = ends.peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = ends.ours.sin_addr.s_addr;
  // No cookie is known for the peer's socket, so addresses and ports alone must identify it.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // A zero nl_pid addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char answer[8192];
  const ssize_t length = recv(netlink, answer, sizeof answer, 0);
  // One message comes back: the socket, or an error (no such socket, or not allowed).
  nlmsghdr header{};
  inet_diag_msg found{};
  constexpr std::size_t kDataAt = NLMSG_ALIGN(sizeof(nlmsghdr));
  // The sum is cast to a signed type so that recv's -1 fails this test; compared as unsigned it
  // would pass as a huge length.
  if (length < static_cast<ssize_t>(kDataAt + sizeof found)) return std::nullopt;
  std::memcpy(&header, answer, sizeof header);
  // An error reply has type NLMSG_ERROR and stops here, before its bytes could be read as a
  // socket's owner.
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < kDataAt + sizeof found) {
    return std::nullopt;
  }
  std::memcpy(&found, answer + kDataAt, sizeof found);
  return found.idiag_uid;
}

// The same from /proc/net/tcp, for kernels without sock_diag for TCP.
std::optional<uid_t> ownerByProcNetTcp(const Ends& ends) {
  const auto text = [](const sockaddr_in& end) {
    char out[32];
    std::snprintf(out, sizeof out, "%08X:%04X", end.sin_addr.s_addr, ntohs(end.sin_port));
    return std::string(out);
  };
  const std::string peer = text(ends.peer);
  const std::string ours = text(ends.ours);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    uid_t uid = 0;
    // The queue pair and the timer pair are each joined by a colon and read as one field, which
    // makes the uid the eighth.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    // The row wanted is the peer's own, so its local end is our remote one. The reverse row would
    // name this process's user.
    if (local == peer && remote == ours) return uid;
  }
  return std::nullopt;
}

}  // namespace

// If the socket can't be opened the handle stays -1, and each check goes straight to the table.
PeerOwnerCheck::PeerOwnerCheck()
    : m_handle(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

PeerOwnerCheck::~PeerOwnerCheck() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

bool PeerOwnerCheck::isOwnUser(std::intptr_t socket) {
  const auto ends = endsOf(static_cast<int>(socket));
  if (!ends.has_value()) return false;
  auto owner = ownerBySockDiag(static_cast<int>(m_handle), *ends);
  // Runs after any failed query, including one where the kernel found no such socket.
  if (!owner.has_value()) owner = ownerByProcNetTcp(*ends);
  return owner.has_value() && *owner == geteuid();
}
