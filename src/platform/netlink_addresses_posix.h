#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

// The computer's network addresses as the kernel's route netlink tells them: a dump of them
// all, then a message for each one added or removed. A message about an address already
// known (its lifetimes renewed by a router, a flag changed) is not a change.
class NetlinkAddresses {
 public:
  // A dump is asked for: what it lists is what there is, and no change.
  void dumping() {
    m_known.clear();
    m_dumping = true;
  }

  // Reads one datagram of netlink messages; true when an address came or went (outside a
  // dump). A message it cannot read is skipped.
  bool read(std::span<const std::uint8_t> datagram);

 private:
  std::set<std::string> m_known;  // family, interface and address bytes of each address
  bool m_dumping = false;
};
