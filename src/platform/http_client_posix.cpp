#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.h"
#include "common/text.h"
#include "common/url.h"
#include "platform/http_client.h"
#include "platform/paths.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// What a batch of requests has seen of its connection.
struct Liveness {
  bool opened = false;               // a connection was made for the batch: nothing kept is used
  SteadyClock::time_point lastSign;  // when the batch went out, or the last byte of an answer
};

struct Transfer {
  CURL* curl = nullptr;
  std::size_t bodyLimit = 0;
  std::string body;
  bool truncated = false;
  bool headersDone = false;
  long status = 0;
  Liveness* liveness = nullptr;
};

Error curlError(CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Error{std::string(kTimeLimitText), code};
  return Error{curl_easy_strerror(code), code};
}

// Sees the header lines of the service's answers only: a proxy's answer to CONNECT is kept
// from it (CURLOPT_SUPPRESS_CONNECT_HEADERS).
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.liveness->lastSign = SteadyClock::now();
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    transfer.status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if ((line == "\r\n" || line == "\n") && transfer.status >= 200) {
    transfer.headersDone = true;  // the end of the final (not 1xx) header block
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.liveness->lastSign = SteadyClock::now();
  const std::size_t bytes = size * count;
  if (transfer.body.empty()) {
    // Room for the whole answer at once when its length is known: growing by doubling
    // would hold up to twice a large answer.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) {
      transfer.body.reserve(std::min(static_cast<std::size_t>(length), transfer.bodyLimit));
    }
  }
  const std::size_t room = transfer.bodyLimit - transfer.body.size();
  if (bytes > room) {
    transfer.body.append(data, room);
    transfer.truncated = true;
    return 0;  // stops the transfer: the rest is never read
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// Called for every socket libcurl makes for a connection: the batch is not on a kept one.
int onNewSocket(void* liveness, curl_socket_t, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Liveness*>(liveness)->opened = true;
  return CURL_SOCKOPT_OK;
}

// Adds the certificate authorities of a PEM file to those the TLS context already trusts.
CURLcode addExtraAuthorities(CURL*, void* sslContext, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1
             ? CURLE_OK
             : CURLE_SSL_CACERT_BADFILE;
}

// Where libcurl finds the system's certificate authorities. Told nothing, it reads its whole
// bundle file into the TLS context: about 1 MiB for the system's 140-odd authorities, held
// for the life of the program. From its folder of hashed certificates (the same authorities,
// where the system keeps both) it reads only those a service's chain names. True when
// libcurl has both and the folder exists: the bundle is then left out.
bool trustFromFolderOnly(CURL* curl) {
  char* bundle = nullptr;
  char* folder = nullptr;
  std::error_code ignored;
  return curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr &&
         curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
         std::filesystem::is_directory(folder, ignored);
}

// The system's proxy settings apply (libcurl reads the proxy variables itself), but the
// loopback addresses are never sent through a proxy.
std::string noProxyList() {
  std::string list = "127.0.0.1,localhost,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const auto value = getEnv(name); value.has_value() && !value->empty()) {
      list += "," + *value;
      break;
    }
  }
  return list;
}

// The first of the variables that names a proxy.
std::optional<std::string> proxyVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = getEnv(name); value.has_value() && !value->empty()) return value;
  }
  return std::nullopt;
}

bool endsWithName(std::string_view host, std::string_view name) {
  if (host.size() < name.size()) return false;
  const std::string_view tail = host.substr(host.size() - name.size());
  const auto lower = [](char c) { return lowerAscii(c); };
  const bool same = std::ranges::equal(tail, name, {}, lower, lower);
  return same && (host.size() == name.size() || host[host.size() - name.size() - 1] == '.');
}

// Whether `host` is on a no-proxy list, as libcurl reads one: names separated by commas or
// spaces, "*" for every host, and a name for itself and the names under it.
bool onNoProxyList(std::string_view host, std::string_view list) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  while (!list.empty()) {
    const std::size_t end = std::min(list.find_first_of(", "), list.size());
    std::string_view name = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (name == "*") return true;
    while (name.starts_with('.')) name.remove_prefix(1);
    if (!name.empty() && endsWithName(host, name)) return true;
  }
  return false;
}

// The headers a request sends, as libcurl takes them.
curl_slist* headerList(const HttpClientRequest& request) {
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // libcurl would add these on its own; the program sends only the headers it sets.
  headers = curl_slist_append(headers, "Expect:");
  if (!request.body.has_value()) headers = curl_slist_append(headers, "Content-Type:");
  return headers;
}

// One request on its way: its easy handle, what it has received and its header list.
struct Exchange {
  const HttpClientRequest* request = nullptr;
  Transfer transfer;
  curl_slist* headers = nullptr;
  CURLcode code = CURLE_OK;
  bool done = false;             // libcurl has ended the transfer
  bool proxied = false;          // it goes through a proxy
  std::optional<Error> refused;  // failed before anything was sent

  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { curl_slist_free_all(headers); }
};

// Requests go through one multi handle, which keeps the connection between them: at most one
// to a host, so that requests sent together share it. Over HTTP/2 they travel on it at once;
// over HTTP/1.1 they wait for it in turn, never opening a second, cold connection.
//
// A kept connection can be lost without a word (sleep, a new network, a NAT that forgot it):
// nothing then arrives on it, ever. A batch on a kept connection that hears nothing for the
// SilenceLimit drops every kept connection and goes again, once, on a fresh one with the whole time
// limit, where each of its requests may (Resend); otherwise it waits out the limit as before.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options)
      : m_options(std::move(options)),
        m_noProxy(noProxyList()),
        m_httpsProxy(proxyVariable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})),
        m_httpProxy(proxyVariable({"http_proxy", "all_proxy", "ALL_PROXY"})) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  ~CurlHttpClient() override {
    // Handles leave the multi handle after each exchange; the multi handle goes last.
    for (CURL* easy : m_easy) curl_easy_cleanup(easy);
    if (m_multi != nullptr) curl_multi_cleanup(m_multi);
  }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Result<HttpClientResponse> send(const HttpClientRequest& request) override {
    return std::move(sendAll(std::span(&request, 1)).front());
  }

  std::vector<Result<HttpClientResponse>> sendAll(
      std::span<const HttpClientRequest> requests) override EXCLUDES(m_mu) {
    MutexLock lock(m_mu);
    if (m_dropKept.exchange(false)) dropMulti();
    std::vector<Exchange> exchanges(requests.size());
    if (!readyFor(requests.size())) {
      for (Exchange& exchange : exchanges) {
        exchange.refused = Error{"The HTTP client could not be started."};
      }
      return finish(exchanges);
    }
    Liveness liveness{.lastSign = SteadyClock::now()};
    for (std::size_t i = 0; i < requests.size(); ++i) {
      exchanges[i].request = &requests[i];
      if (auto checked = checkRequestHeaders(requests[i].headers); !checked.has_value()) {
        exchanges[i].refused = checked.error();
        continue;
      }
      prepare(m_easy[i], requests[i], exchanges[i], liveness);
      curl_multi_add_handle(m_multi, m_easy[i]);
    }
    run(exchanges, liveness);
    return finish(exchanges);
  }

  bool multiplexes() const override { return m_multiplexed.load(); }

  void dropConnections() override { m_dropKept.store(true); }

 private:
  // The multi handle and an easy handle for each of `count` requests, made once.
  bool readyFor(std::size_t count) REQUIRES(m_mu) {
    if (m_multi == nullptr) {
      m_multi = curl_multi_init();
      if (m_multi == nullptr) return false;
      curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    }
    while (m_easy.size() < count) {
      CURL* easy = curl_easy_init();
      if (easy == nullptr) return false;
      if (m_easy.empty()) m_folderOnly = trustFromFolderOnly(easy);
      m_easy.push_back(easy);
    }
    return true;
  }

  void prepare(CURL* curl, const HttpClientRequest& request, Exchange& exchange, Liveness& liveness)
      REQUIRES(m_mu) {
    curl_easy_reset(curl);
    if (m_folderOnly) curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_slist_free_all(exchange.headers);
    exchange.transfer =
        Transfer{.curl = curl, .bodyLimit = m_options.bodyLimit, .liveness = &liveness};
    exchange.headers = headerList(request);
    exchange.code = CURLE_OK;
    exchange.done = false;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, m_noProxy.c_str());
    // The proxy libcurl takes from the environment, where one applies. Credentials in its URL
    // go by the best way to sign in that it offers, never Basic where it offers better;
    // without them, only Negotiate can sign in, with the user's own Kerberos ticket.
    const auto url = parseUrl(request.url);
    const std::optional<std::string>& proxy =
        url.has_value() && url->scheme == "http" ? m_httpProxy : m_httpsProxy;
    exchange.proxied = proxy.has_value() && url.has_value() && url->host.has_value() &&
                       !onNoProxyList(*url->host, m_noProxy);
    if (exchange.proxied && proxy->find('@') != std::string::npos) {
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    } else if (exchange.proxied) {
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE);
      curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
    }
    // A proxy's "200 Connection established" (or its 407) is not the service's answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/2 when the service offers it by ALPN, HTTP/1.1 otherwise (and for plain http).
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A request sent while the connection is being made waits to share it.
    curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
    // Probes on an idle kept connection keep a NAT's mapping of it, and let the system notice
    // one that is gone.
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 25L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 5L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, onNewSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &liveness);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever the stack can decode
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, exchange.headers);
    if (request.body.has_value()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST" || request.method == "PATCH" || request.method == "PUT") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }
    if (request.method == "GET" && !request.body.has_value()) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange.transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange.transfer);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &exchange);
    if (!m_options.extraCaFile.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraAuthorities);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, m_options.extraCaFile.c_str());
    }
  }

  // How long the batch's kept connection may stay silent: see the class comment.
  std::chrono::milliseconds silenceLimit() const REQUIRES(m_mu) {
    return m_silence.limit(m_options.timeout);
  }

  // Whether the batch is on a kept connection that has said nothing for too long, with every
  // request still waiting one that may go again.
  bool lostSilently(const std::vector<Exchange>& exchanges, const Liveness& liveness)
      REQUIRES(m_mu) {
    if (liveness.opened || SteadyClock::now() - liveness.lastSign < silenceLimit()) return false;
    return std::ranges::all_of(exchanges, [](const Exchange& exchange) {
      return exchange.transfer.curl == nullptr || exchange.done ||
             exchange.request->resend == Resend::kWhenSilent;
    });
  }

  // Takes every transfer out of the multi handle, which keeps their connection.
  void removeAll(std::vector<Exchange>& exchanges) REQUIRES(m_mu) {
    for (Exchange& exchange : exchanges) {
      if (exchange.transfer.curl != nullptr)
        curl_multi_remove_handle(m_multi, exchange.transfer.curl);
    }
  }

  // The multi handle goes, and with it every connection it keeps.
  void dropMulti() REQUIRES(m_mu) {
    if (m_multi != nullptr) curl_multi_cleanup(m_multi);
    m_multi = nullptr;
  }

  // Gives up the batch's silent connection, and every other kept one, and sends what was
  // still waiting again on a fresh connection.
  void sendAgain(std::vector<Exchange>& exchanges, Liveness& liveness) REQUIRES(m_mu) {
    removeAll(exchanges);
    dropMulti();
    liveness = Liveness{.lastSign = SteadyClock::now()};
    if (!readyFor(0)) return;  // the transfers stay unanswered
    for (Exchange& exchange : exchanges) {
      if (exchange.transfer.curl == nullptr || exchange.done) continue;
      prepare(exchange.transfer.curl, *exchange.request, exchange, liveness);
      curl_multi_add_handle(m_multi, exchange.transfer.curl);
    }
  }

  // Runs every added transfer to its end (each has its time limit, and a kept connection gone
  // silent is given up once), then takes them out of the multi handle, which keeps their
  // connection.
  void run(std::vector<Exchange>& exchanges, Liveness& liveness) REQUIRES(m_mu) {
    bool sentAgain = false;
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(m_multi, &running) != CURLM_OK) break;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* exchange = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
        static_cast<Exchange*>(exchange)->code = message->data.result;
        static_cast<Exchange*>(exchange)->done = true;
      }
      if (running == 0) break;
      if (!sentAgain && lostSilently(exchanges, liveness)) {
        sentAgain = true;
        sendAgain(exchanges, liveness);
        if (m_multi == nullptr) break;
        continue;
      }
      // Awake in time to notice a silence, while one is still to be watched for.
      long waitMs = 1000;
      if (!sentAgain && !liveness.opened) {
        const auto due = liveness.lastSign + silenceLimit() - SteadyClock::now();
        waitMs =
            std::clamp<long>(std::chrono::ceil<std::chrono::milliseconds>(due).count(), 1, waitMs);
      }
      if (curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
        break;
      }
    }
    if (m_multi == nullptr) return;
    removeAll(exchanges);
    for (Exchange& exchange : exchanges) {
      if (exchange.transfer.curl == nullptr) continue;
      long version = 0;
      if (curl_easy_getinfo(exchange.transfer.curl, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
          version != 0) {
        m_multiplexed.store(version == CURL_HTTP_VERSION_2_0);
      }
      noteFirstByte(exchange);
    }
  }

  // Keeps the time the answer took from its request's last byte to its own first.
  void noteFirstByte(const Exchange& exchange) REQUIRES(m_mu) {
    if (!exchange.transfer.headersDone) return;
    curl_off_t sent = 0;
    curl_off_t first = 0;
    if (curl_easy_getinfo(exchange.transfer.curl, CURLINFO_PRETRANSFER_TIME_T, &sent) != CURLE_OK ||
        curl_easy_getinfo(exchange.transfer.curl, CURLINFO_STARTTRANSFER_TIME_T, &first) !=
            CURLE_OK ||
        first < sent) {
      return;
    }
    m_silence.note(
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(first - sent)));
  }

  std::vector<Result<HttpClientResponse>> finish(std::vector<Exchange>& exchanges) {
    std::vector<Result<HttpClientResponse>> results;
    results.reserve(exchanges.size());
    for (Exchange& exchange : exchanges) results.push_back(answer(exchange));
    return results;
  }

  // Why an exchange got no answer from the service: the proxy's own refusal of the tunnel
  // (its status, its headers and body never read as the service's), or a proxy that could not
  // be reached, where that is why.
  static Error noAnswer(const Exchange& exchange) {
    const CURLcode code = exchange.code;
    Error error = code == CURLE_OK ? Error{"No answer arrived."} : curlError(code);
    long tunnel = 0;
    curl_easy_getinfo(exchange.transfer.curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel >= 300) {
      error = proxyRefusal(static_cast<int>(tunnel));
    } else if (code == CURLE_COULDNT_RESOLVE_PROXY ||
               (exchange.proxied && tunnel == 0 && code == CURLE_COULDNT_CONNECT)) {
      error.proxyStatus = kProxyUnreachable;
    }
    return error;
  }

  // What one exchange came to.
  static Result<HttpClientResponse> answer(Exchange& exchange) {
    if (exchange.refused.has_value()) return std::unexpected(*exchange.refused);
    Transfer& transfer = exchange.transfer;
    const CURLcode code = exchange.code;
    // The status of the service's own answer; a proxy's answer to CONNECT never counts.
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!transfer.headersDone || status < 200) return std::unexpected(noAnswer(exchange));
    if (isRedirectStatus(status)) {
      char* location = nullptr;
      curl_easy_getinfo(transfer.curl, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) return makeError("redirects refused");
    }
    HttpClientResponse response;
    response.status = static_cast<int>(status);
    response.body = std::move(transfer.body);
    response.truncated = transfer.truncated;
    if (code != CURLE_OK && !transfer.truncated) {
      response.bodyError = curlError(code);
    }
    return response;
  }

  Mutex m_mu;
  CURLM* m_multi GUARDED_BY(m_mu) = nullptr;   // holds the connection between requests
  std::vector<CURL*> m_easy GUARDED_BY(m_mu);  // one per request sent together, kept
  bool m_folderOnly GUARDED_BY(m_mu) = false;
  SilenceLimit m_silence GUARDED_BY(m_mu);
  std::atomic<bool> m_multiplexed{false};  // the last answer came over HTTP/2
  std::atomic<bool> m_dropKept{false};     // dropConnections was called since the last send
  const HttpClientOptions m_options;
  const std::string m_noProxy;
  const std::optional<std::string> m_httpsProxy;  // from the environment, for https and http
  const std::optional<std::string> m_httpProxy;
};

}  // namespace

std::unique_ptr<HttpClient> newHttpClient(const HttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}
