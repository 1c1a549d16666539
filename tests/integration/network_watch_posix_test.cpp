// The network watch as the system drives it: logind's PrepareForSleep on a private bus standing
// in for the system bus, and addresses that come and go in a network namespace of the test's.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "panel_posix.h"
#include "platform/descriptor_posix.h"
#include "platform/network_watch.h"

namespace {

using namespace std::chrono_literals;

struct Changes {
  std::atomic<int> count{0};

  // Waits up to `limit` for the count to reach `n`.
  bool reach(int n, std::chrono::milliseconds limit = 10s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (count.load() < n && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(2ms);
    }
    return count.load() >= n;
  }
};

TEST(NetworkWatchPosixTest, AWakeFromSleepIsHeardFromLogindsName) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  TestBus bus;
  ASSERT_FALSE(bus.address().empty());
  BusPtr logind = connectBus(bus.address());
  ASSERT_NE(logind, nullptr);
  ASSERT_GE(sd_bus_request_name(logind.get(), "org.freedesktop.login1", 0), 0);
  Changes changes;
  auto watch = watchNetwork([&changes] { ++changes.count; }, bus.address());
  // The watch asks the bus for the signal on its own time: the wake is told until it is heard.
  bool heard = false;
  for (int i = 0; i < 100 && !heard; ++i) {
    ASSERT_GE(sd_bus_emit_signal(logind.get(), "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 0),
              0);
    ASSERT_GE(sd_bus_flush(logind.get()), 0);
    heard = changes.reach(1, 100ms);
  }
  EXPECT_TRUE(heard);
}

// Adds or removes (`type`) the address 10.77.0.`last`/32 on the loopback interface.
bool changeAddress(std::uint16_t type, std::uint8_t last) {
  Descriptor socket_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (socket_.fd < 0) return false;
  struct {
    nlmsghdr header;
    ifaddrmsg body;
    rtattr part;
    std::uint8_t address[4];
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWADDR ? NLM_F_CREATE : 0);
  request.body.ifa_family = AF_INET;
  request.body.ifa_prefixlen = 32;
  request.body.ifa_index = 1;  // lo, the one interface of a new namespace
  request.part.rta_type = IFA_LOCAL;
  request.part.rta_len = RTA_LENGTH(4);
  const std::uint8_t address[4] = {10, 77, 0, last};
  std::memcpy(request.address, address, 4);
  if (send(socket_.fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
    return false;
  }
  alignas(nlmsghdr) std::uint8_t answer[512];
  const ssize_t got = recv(socket_.fd, answer, sizeof answer, 0);
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  return header->nlmsg_type == NLMSG_ERROR &&
         reinterpret_cast<const nlmsgerr*>(answer + NLMSG_HDRLEN)->error == 0;
}

TEST(NetworkWatchPosixTest, AnAddressThatComesOrGoesIsHeardWithoutASystemBus) {
  // The namespace is the thread's, and the watch's thread, started from it, shares it.
  std::promise<bool> isolated;
  auto outcome = isolated.get_future();
  std::thread([&isolated] {
    if (unshare(CLONE_NEWNET) != 0) {
      isolated.set_value(false);
      return;
    }
    isolated.set_value(true);
    Changes changes;
    auto watch = watchNetwork([&changes] { ++changes.count; }, "unix:path=/nonexistent/bus");
    // Until the watch listens, the address may be in its first reading of them instead, which
    // is no change: it comes and goes until a change is heard. Which of the two is heard
    // first is not known (the table of what counts is the unit test's).
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
      ASSERT_TRUE(changeAddress(RTM_NEWADDR, 1));
      heard = changes.reach(1, 50ms);
      ASSERT_TRUE(changeAddress(RTM_DELADDR, 1));
      heard = changes.reach(1, 50ms);
    }
    EXPECT_TRUE(heard);
  }).join();
  if (!outcome.get()) GTEST_SKIP() << "no network namespace of our own (not root?)";
}

}  // namespace
