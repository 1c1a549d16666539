#include "platform/netlink_addresses_posix.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace {

// Reads a `T` at `offset` of `bytes`, whatever its alignment; false when it does not fit.
template <typename T>
bool readAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// What makes an address itself, from the body of its message: its family, its interface and
// its bytes. Empty when the body is too short.
std::string addressKey(std::span<const std::uint8_t> body) {
  ifaddrmsg address{};
  if (!readAt(body, 0, address)) return {};
  std::string key;
  key += static_cast<char>(address.ifa_family);
  key.append(reinterpret_cast<const char*>(&address.ifa_index), sizeof(address.ifa_index));
  rtattr part{};
  for (std::size_t at = NLMSG_ALIGN(sizeof(ifaddrmsg)); readAt(body, at, part);
       at += RTA_ALIGN(part.rta_len)) {
    if (part.rta_len < sizeof(rtattr) || part.rta_len > body.size() - at) break;
    if (part.rta_type != IFA_ADDRESS && part.rta_type != IFA_LOCAL) continue;
    key += static_cast<char>(part.rta_type);
    key.append(reinterpret_cast<const char*>(body.data() + at + RTA_LENGTH(0)),
               part.rta_len - RTA_LENGTH(0));
  }
  return key;
}

}  // namespace

bool NetlinkAddresses::read(std::span<const std::uint8_t> datagram) {
  bool changed = false;
  nlmsghdr header{};
  for (std::size_t at = 0; readAt(datagram, at, header); at += NLMSG_ALIGN(header.nlmsg_len)) {
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > datagram.size() - at) break;
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
      m_dumping = false;
      continue;
    }
    const bool added = header.nlmsg_type == RTM_NEWADDR;
    if (!added && header.nlmsg_type != RTM_DELADDR) continue;
    const std::string key =
        addressKey(datagram.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN));
    if (key.empty()) continue;
    const bool moved = added ? m_known.insert(key).second : m_known.erase(key) > 0;
    if (moved && !m_dumping) changed = true;
  }
  return changed;
}
