#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/descriptor_posix.h"
#include "platform/netlink_addresses_posix.h"
#include "platform/network_watch.h"

namespace {

// A route netlink socket told of every address added or removed; -1 when none can be had.
int openAddressSocket() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel for every address there is.
bool askForAddresses(int fd) {
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                sizeof kernel) == static_cast<ssize_t>(sizeof request);
}

// The bus at `address`, "" for the system bus; null when there is none.
sd_bus* connectSystemBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) return sd_bus_open_system(&bus) < 0 ? nullptr : bus;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// Milliseconds from now until `usec` on the monotonic clock (sd-bus's timeouts); -1 for none.
int msUntil(std::uint64_t usec) {
  if (usec == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                       static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  if (usec <= nowUsec) return 0;
  return static_cast<int>(std::min<std::uint64_t>((usec - nowUsec + 999) / 1000, 60000));
}

class PosixNetworkWatch final : public NetworkWatch {
 public:
  PosixNetworkWatch(std::function<void()> changed, std::string systemBus)
      : m_changed(std::move(changed)), m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_stop.fd < 0) return;
    m_thread = std::thread([this, bus = std::move(systemBus)] { run(bus); });
  }

  ~PosixNetworkWatch() override {
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!write(m_stop.fd, &one, sizeof one);
    m_thread.join();
  }

  PosixNetworkWatch(const PosixNetworkWatch&) = delete;
  PosixNetworkWatch& operator=(const PosixNetworkWatch&) = delete;

 private:
  // Waits for the stop, an address message or the bus, with no time limit while none of them
  // has anything to say.
  void run(const std::string& systemBus) {
    Descriptor addresses(openAddressSocket());
    if (addresses.fd >= 0 && askForAddresses(addresses.fd)) m_known.dumping();
    sd_bus* bus = connectSystemBus(systemBus);
    sd_bus_slot* slot = nullptr;
    // Only logind's broadcast counts: the bus routes it to us only from the name's owner.
    if (bus != nullptr &&
        sd_bus_match_signal_async(bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep", onSleep,
                                  nullptr, this) < 0) {
      bus = sd_bus_unref(bus);
    }
    for (;;) {
      std::array<pollfd, 3> waits{{{m_stop.fd, POLLIN, 0}, {addresses.fd, POLLIN, 0}, {-1, 0, 0}}};
      int timeout = -1;
      if (bus != nullptr) {
        waits[2] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        std::uint64_t usec = UINT64_MAX;
        if (sd_bus_get_timeout(bus, &usec) >= 0) timeout = msUntil(usec);
      }
      if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) break;
      if (waits[0].revents != 0) break;
      bool changed = false;
      if (waits[1].revents != 0) changed = readAddresses(addresses);
      if (bus != nullptr && !processBus(bus)) bus = sd_bus_unref(bus);
      if (m_woke) changed = true;
      m_woke = false;
      if (changed) m_changed();
    }
    sd_bus_slot_unref(slot);
    if (bus != nullptr) sd_bus_close_unref(bus);
  }

  // Reads every waiting message; true when an address came or went. A socket that fails is
  // closed; messages lost to a full buffer count as a change, and the addresses are read anew.
  bool readAddresses(Descriptor& addresses) {
    bool changed = false;
    for (;;) {
      const ssize_t got = recv(addresses.fd, m_buffer.get(), kBufferSize, 0);
      if (got >= 0) {
        changed = m_known.read(std::span(m_buffer.get(), static_cast<std::size_t>(got))) || changed;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return changed;
      if (errno == ENOBUFS && askForAddresses(addresses.fd)) {
        m_known.dumping();
        return true;
      }
      close(addresses.fd);
      addresses.fd = -1;
      return changed;
    }
  }

  // Handles what the bus has; false when the connection has failed.
  static bool processBus(sd_bus* bus) {
    for (;;) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) return false;
      if (r == 0) return true;
    }
  }

  static int onSleep(sd_bus_message* signal, void* self, sd_bus_error*) {
    // A signal sent to us alone is nobody's broadcast.
    if (sd_bus_message_get_destination(signal) != nullptr) return 0;
    int sleeping = 1;
    if (sd_bus_message_read(signal, "b", &sleeping) >= 0 && sleeping == 0) {
      static_cast<PosixNetworkWatch*>(self)->m_woke = true;
    }
    return 0;
  }

  const std::function<void()> m_changed;
  Descriptor m_stop;
  // The largest datagram the kernel makes for a dump; its pages are touched only as messages
  // fill them.
  static constexpr std::size_t kBufferSize = 32768;
  // The watch thread's alone:
  NetlinkAddresses m_known;
  std::unique_ptr<std::uint8_t[]> m_buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  bool m_woke = false;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<NetworkWatch> watchNetwork(std::function<void()> changed,
                                           const std::string& systemBus) {
  return std::make_unique<PosixNetworkWatch>(std::move(changed), systemBus);
}
