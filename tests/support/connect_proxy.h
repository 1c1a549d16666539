#pragma once

#include <memory>
#include <string>
#include <vector>

// A small HTTP proxy on loopback that answers CONNECT. Whatever host the client names, the
// tunnel leads to one port on 127.0.0.1, so a test can reach a fake service under any host
// name (one that no no-proxy list holds). It can also break every tunnel.
class ConnectProxy {
 public:
  enum class Mode {
    kTunnel,             // 200, then bytes both ways between the client and the target
    kCloseAfterConnect,  // 200, then close at once
    kStallAfterConnect,  // 200, then silence until the proxy stops
  };

  ConnectProxy(unsigned short targetPort, Mode mode);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:port", for https_proxy.
  std::string url() const;
  // The request lines received ("CONNECT service.test:443 HTTP/1.1"), in order.
  std::vector<std::string> requestLines() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
