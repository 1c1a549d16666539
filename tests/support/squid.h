#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_util.h"

// A loopback port nothing listens on at the time of the call.
unsigned short unusedLoopbackPort();

// Debian's squid, an HTTP proxy, on a loopback port of its own: started in the foreground by a
// test, with its configuration, pid, logs and cache in a folder of its own. It reads names from
// its own hosts file alone, where every name it knows leads to 127.0.0.1, so a request that goes
// around the proxy finds no service by those names.
class Squid {
 public:
  struct Options {
    std::vector<std::string> names;  // the host names it resolves (to 127.0.0.1)
    bool basicSignIn = false;        // asks for kUser's Basic credentials (407 without them)
    bool refuseAll = false;          // refuses every request (403)
  };
  static constexpr const char* kUser = "ann";
  static constexpr const char* kPassword = "proxy-pass";

  explicit Squid(const Options& options);
  ~Squid();
  Squid(const Squid&) = delete;
  Squid& operator=(const Squid&) = delete;

  // Whether it started and listens.
  bool ready() const { return m_ready; }
  // "http://127.0.0.1:port", with "user:password@" where given, for https_proxy.
  std::string url(const std::string& credentials = "") const;
  // The requests its access log holds, each as "METHOD URL STATUS" ("CONNECT service.test:443
  // TCP_TUNNEL/200"), in order.
  std::vector<std::string> requests() const;

 private:
  void stop();

  TempDir m_dir;
  unsigned short m_port = 0;
  std::optional<Process> m_process;
  bool m_ready = false;
};
