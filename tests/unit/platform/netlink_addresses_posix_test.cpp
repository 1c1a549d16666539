/*
 * Feeds hand-made rtnetlink datagrams to NetlinkAddresses and checks when read() reports a change.
 * The object keeps a set of addresses by interface: dumping() starts it afresh, the messages of
 * the dump fill it without counting as changes, and after the closing NLMSG_DONE an address that
 * comes or goes does count. The helpers build messages with the kernel's own macros, so lengths
 * and padding are those that a real datagram has.
 */
#include "platform/netlink_addresses_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One netlink message about an IPv4 address on interface `index`.
Bytes addressMessage(std::uint16_t type, int index, const char* address, std::uint16_t flags = 0) {
  // The message takes 32 bytes: a 16-byte header, an 8-byte ifaddrmsg and an 8-byte attribute. The
  // attribute starts at 24, and the address, in network byte order, follows its 4-byte header at
  // 28.
  in_addr bytes{};
  inet_pton(AF_INET, address, &bytes);
  Bytes message(NLMSG_SPACE(sizeof(ifaddrmsg)) + RTA_SPACE(sizeof bytes));
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<std::uint32_t>(message.size());
  header->nlmsg_type = type;
  header->nlmsg_flags = flags;
  auto* body = reinterpret_cast<ifaddrmsg*>(message.data() + NLMSG_HDRLEN);
  body->ifa_family = AF_INET;
  body->ifa_index = static_cast<std::uint32_t>(index);
  const std::size_t at = NLMSG_SPACE(sizeof(ifaddrmsg));
  auto* part = reinterpret_cast<rtattr*>(message.data() + at);
  part->rta_type = IFA_LOCAL;
  part->rta_len = RTA_LENGTH(sizeof bytes);
  std::memcpy(message.data() + at + RTA_LENGTH(0), &bytes, sizeof bytes);
  return message;
}

Bytes doneMessage() {
  Bytes message(NLMSG_SPACE(sizeof(int)));
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<std::uint32_t>(message.size());
  header->nlmsg_type = NLMSG_DONE;
  return message;
}

// Sizes made with NLMSG_SPACE are already padded to 4 bytes, so the next header starts right where
// a reader looks for it.
Bytes joined(std::initializer_list<Bytes> messages) {
  Bytes all;
  for (const Bytes& message : messages) all.insert(all.end(), message.begin(), message.end());
  return all;
}

// After a dump of 10.0.0.5 on 2 and 127.0.0.1 on 1, each datagram in turn, and whether it
// changes the set.
TEST(NetlinkAddressesTest, OnlyAnAddressThatComesOrGoesIsAChange) {
  NetlinkAddresses addresses;
  addresses.dumping();
  EXPECT_FALSE(addresses.read(addressMessage(RTM_NEWADDR, 2, "10.0.0.5", NLM_F_MULTI)));
  // The dump comes in two datagrams, and the set must survive from the first to the second.
  EXPECT_FALSE(addresses.read(
      joined({addressMessage(RTM_NEWADDR, 1, "127.0.0.1", NLM_F_MULTI), doneMessage()})));

  Bytes truncated = addressMessage(RTM_NEWADDR, 3, "10.9.9.9");
  truncated.resize(truncated.size() - 6);  // its length says more than the datagram holds
  Bytes shortBody = addressMessage(RTM_NEWADDR, 3, "10.9.9.9");
  // The length now covers 18 bytes, which leaves 2 for a body that needs 8. The buffer keeps its
  // 32 bytes, so only the length in the header tells that the body is short.
  reinterpret_cast<nlmsghdr*>(shortBody.data())->nlmsg_len = NLMSG_LENGTH(2);
  const struct {
    const char* what;
    Bytes datagram;
    bool changed;
  } steps[] = {
      {"a known address renewed", addressMessage(RTM_NEWADDR, 2, "10.0.0.5"), false},
      {"an unknown one removed", addressMessage(RTM_DELADDR, 2, "10.0.0.6"), false},
      {"a new address", addressMessage(RTM_NEWADDR, 2, "10.0.0.6"), true},
      {"the same address on another interface", addressMessage(RTM_NEWADDR, 3, "10.0.0.6"), true},
      {"a known one removed", addressMessage(RTM_DELADDR, 2, "10.0.0.5"), true},
      {"removed again", addressMessage(RTM_DELADDR, 2, "10.0.0.5"), false},
      {"a renewal beside a new one",
       joined({addressMessage(RTM_NEWADDR, 1, "127.0.0.1"),
               addressMessage(RTM_NEWADDR, 2, "10.0.0.7")}),
       true},
      {"a message cut short", truncated, false},
      {"a body too short for an address", shortBody, false},
      {"an empty datagram", {}, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(addresses.read(step.datagram), step.changed) << step.what;
  }
}

// Messages lost to a full buffer: the set is read again, and the new dump is no change.
TEST(NetlinkAddressesTest, ANewDumpStartsTheSetAfresh) {
  NetlinkAddresses addresses;
  EXPECT_TRUE(addresses.read(addressMessage(RTM_NEWADDR, 2, "10.0.0.5")));
  addresses.dumping();
  EXPECT_FALSE(addresses.read(
      joined({addressMessage(RTM_NEWADDR, 2, "10.0.0.6", NLM_F_MULTI), doneMessage()})));
  EXPECT_TRUE(addresses.read(addressMessage(RTM_NEWADDR, 2, "10.0.0.5")));  // gone in the dump
  EXPECT_TRUE(addresses.read(addressMessage(RTM_DELADDR, 2, "10.0.0.6")));
}

}  // namespace
