#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http_message.h"

// One scripted answer of the fake service.
struct FakeAnswer {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::chrono::milliseconds delay{0};        // before anything is sent
  std::chrono::milliseconds bodyDelay{0};    // after the headers, before the body
  bool drop = false;                         // close the connection without answering
  std::optional<std::size_t> contentLength;  // claims this length instead of the body's
  std::function<void()> beforeAnswer;        // run on the service's thread before it answers
  bool keepAlive = false;                    // the connection stays open for another request
};

// One request as the fake service received it.
struct RecordedRequest {
  std::string method;
  std::string target;
  HttpHeaders headers;
  std::string body;
  std::size_t connection = 0;  // which connection brought it, counted from 0 as accepted
  std::optional<std::string_view> header(std::string_view name) const;
};

// A stand-in for the time-tracking service on loopback: real HTTPS with a certificate made
// for the test (plain HTTP where TLS is not available, under Wine), answering with the
// answers queued for it, in order, and recording every request. Each connection is closed
// after one answer, unless that answer keeps it alive.
class FakeService {
 public:
  enum class Transport { kBest, kPlain };  // kBest: TLS where available

  explicit FakeService(Transport transport = Transport::kBest);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "https://127.0.0.1:port" (or "http://..." without TLS).
  std::string origin() const;
  // The port it listens on at 127.0.0.1.
  unsigned short port() const;
  // A PEM file holding the certificate to trust for this service; "" without TLS.
  std::string caFile() const;

  void enqueue(FakeAnswer answer);
  std::vector<RecordedRequest> requests() const;
  // The most requests that were ever being answered at the same moment.
  std::size_t mostInFlight() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
