#include <winsock2.h>
// winsock2.h first: WINHTTP_CONNECTION_INFO is declared only where its types are.
#include <windows.h>
#include <ws2tcpip.h>
// windows.h first: wincrypt.h and winhttp.h rely on its types.
#include <wincrypt.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <optional>
#include <string>

#include "common/mutex.h"
#include "platform/deadline.h"
#include "platform/http_client.h"
#include "platform/proxy_answer.h"
#include "platform/proxy_choice.h"
#include "platform/wide_win.h"

namespace {

struct InternetHandle {
  HINTERNET value = nullptr;
  ~InternetHandle() {
    if (value != nullptr) WinHttpCloseHandle(value);
  }
};

// The length the answer's Content-Length header claims; none without one.
std::optional<unsigned long long> contentLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           text, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  wchar_t* end = nullptr;
  const unsigned long long length = std::wcstoull(text, &end, 10);
  if (end == text) return std::nullopt;
  return length;
}

bool hasLocation(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0;
}

// Whether the answer came over TLS with the service: a proxy's own answer to the tunnel
// request comes before any, and WinHTTP then holds no server certificate.
bool heardTheService(HINTERNET request) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof(certificate);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      certificate == nullptr) {
    return false;
  }
  CertFreeCertificateContext(certificate);
  return true;
}

// Of the schemes a proxy's 407 offers, the one that signs in as the logged-on user.
OwnSignIn offeredSignIn(HINTERNET request) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target) ||
      target != WINHTTP_AUTH_TARGET_PROXY) {
    return OwnSignIn::kNone;
  }
  return ownSignIn((supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) != 0,
                   (supported & WINHTTP_AUTH_SCHEME_NTLM) != 0);
}

// Takes a string WinHTTP allocated, and frees it.
std::string takeString(LPWSTR text) {
  if (text == nullptr) return "";
  std::string taken = fromWide(text);
  GlobalFree(text);
  return taken;
}

// The proxy and bypass list WinHTTP allocated, which it frees; none where no proxy is named.
std::optional<NamedProxy> takeProxy(LPWSTR proxy, LPWSTR bypass) {
  std::string name = takeString(proxy);
  std::string around = takeString(bypass);
  if (name.empty()) return std::nullopt;
  return NamedProxy{std::move(name), std::move(around)};
}

// The user's proxy settings (Internet Options); none set where they cannot be read.
UserProxySettings userProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  UserProxySettings user;
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return user;
  user.autoDetect = ie.fAutoDetect != FALSE;
  user.configScript = takeString(ie.lpszAutoConfigUrl);
  user.named = takeProxy(ie.lpszProxy, ie.lpszProxyBypass);
  return user;
}

// A proxy WinHTTP names in `info`, whose strings it frees.
std::optional<NamedProxy> takeNamed(WINHTTP_PROXY_INFO& info) {
  auto named = takeProxy(info.lpszProxy, info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::nullopt;
  return named;
}

// The machine's WinHTTP setting (`netsh winhttp set proxy`).
std::optional<NamedProxy> machineProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
  return takeNamed(info);
}

// What detection (WPAD) or the user's configuration script names for `url`.
std::optional<NamedProxy> lookUpProxy(HINTERNET session, const std::wstring& url,
                                      const UserProxySettings& user) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  const std::wstring script = toWide(user.configScript);
  if (user.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return std::nullopt;
  return takeNamed(info);
}

// WinHTTP trusts the system's store only; extraCaFile is not used here.
class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpClientOptions options) : m_options(std::move(options)) {}

  Result<HttpClientResponse> send(const HttpClientRequest& request) override EXCLUDES(m_mu) {
    RETURN_IF_ERROR(checkRequestHeaders(request.headers));
    MutexLock lock(m_mu);
    if (m_dropKept.exchange(false)) closeSession();
    auto answer = attempt(request, request.resend == Resend::kWhenSilent);
    if (answer.has_value()) return std::move(*answer);
    // The kept connection went silent: every kept one goes, and the request goes again, once,
    // on a fresh connection with the whole limit.
    closeSession();
    return std::move(*attempt(request, false));
  }

  void dropConnections() override { m_dropKept.store(true); }

 private:
  // The session keeps the connections: a new one has none. (Wine's WinHTTP keeps one pool for
  // every session of the process, so there a kept connection may still be used.)
  void closeSession() REQUIRES(m_mu) {
    if (m_session.value != nullptr) WinHttpCloseHandle(m_session.value);
    m_session.value = nullptr;
    m_lastLocal.reset();
  }

  // A session for requests to `host`, through the proxy the system's settings choose for it,
  // looked up when the session opens: at the first request, after a network change (which
  // closes the session) and for another host. WinHTTP takes the proxy from the session (Wine's
  // ignores a request's own). Where the system's own automatic lookup decides, the session
  // leaves it to the system; systems without one (before Windows 8.1) take WinHTTP's default.
  bool openSession(const std::string& host, const std::wstring& url) REQUIRES(m_mu) {
    closeSession();
    InternetHandle automatic{WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    InternetHandle fallback;
    if (automatic.value == nullptr) {
      fallback.value = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    }
    const UserProxySettings user = userProxySettings();
    const ProxyChoice choice =
        chooseProxy(host, user, machineProxy(), automatic.value != nullptr, [&] {
          return fallback.value == nullptr ? std::nullopt : lookUpProxy(fallback.value, url, user);
        });
    if (choice.automatic) {
      std::swap(m_session.value, automatic.value);
    } else if (choice.named.has_value()) {
      const std::wstring proxy = toWide(choice.named->proxy);
      const std::wstring bypass = toWide(choice.named->bypass);
      m_session.value = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                    bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0);
    } else {
      m_session.value = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (m_session.value == nullptr) return false;
    m_sessionHost = host;
    m_proxied = choice.named.has_value();
    // HTTP/2 where the service offers it by ALPN, HTTP/1.1 otherwise. Systems before
    // Windows 10 (1607) refuse the option and speak HTTP/1.1, as they always did.
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    (void)WinHttpSetOption(m_session.value, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols,
                           sizeof(protocols));
    return true;
  }

  // The local address and port of the connection `request` went on; none where the system
  // does not say.
  static std::optional<std::string> localEndpoint(HINTERNET request) {
    WINHTTP_CONNECTION_INFO info{};
    DWORD size = sizeof(info);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) {
      return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(&info.LocalAddress),
                       sizeof(info.LocalAddress));
  }

  // One try of `request`. With `watchSilence`, a request that may be on a kept connection (the
  // last request's) and hears nothing for the SilenceLimit, before or within its answer, is
  // given up: none then.
  std::optional<Result<HttpClientResponse>> attempt(const HttpClientRequest& request,
                                                    bool watchSilence) REQUIRES(m_mu) {
    const auto start = std::chrono::steady_clock::now();
    const int limit = static_cast<int>(m_options.timeout.count());
    // A request that may go again, where the last one's connection may still be kept, gives
    // each wait for the service only the silence limit; a wait that runs out is a connection
    // gone silent, and the request goes again. (Wine's WinHTTP reads these limits once, when
    // the request is sent, and does not return from sending on a kept connection until the
    // answer comes; nor does closing the request handle end that wait.)
    const bool watching = watchSilence && m_lastLocal.has_value();
    const int wait =
        watching ? static_cast<int>(
                       std::min(m_silence.limit(m_options.timeout), m_options.timeout).count())
                 : limit;

    std::wstring url = toWide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return lastSystemError();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if ((m_session.value == nullptr || m_sessionHost != fromWide(host)) &&
        !openSession(fromWide(host), url)) {
      return lastSystemError();
    }
    const bool proxied = m_proxied;

    InternetHandle connection{WinHttpConnect(m_session.value, host.c_str(), parts.nPort, 0)};
    if (connection.value == nullptr) return lastSystemError();
    InternetHandle handle{WinHttpOpenRequest(
        connection.value, toWide(request.method).c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0)};
    if (handle.value == nullptr) return lastSystemError();
    // Each phase's limit is the whole limit (or the silence limit, above). Wine's WinHTTP waits
    // for an answer as long as the service takes (for ever on a connection the network lost)
    // unless the request itself is given the limit for its answer.
    WinHttpSetTimeouts(handle.value, limit, limit, wait, wait);
    DWORD answerLimit = static_cast<DWORD>(wait);
    WinHttpSetOption(handle.value, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerLimit,
                     sizeof(answerLimit));
    // A request that could follow a redirect is never sent.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(handle.value, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) {
      return lastSystemError();
    }

    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
      headers += toWide(name) + L": " + toWide(value) + L"\r\n";
    }

    // WinHTTP's time limits apply to each phase on its own. For the whole request's limit the
    // deadline closes the request handle, which ends a blocking call waiting on it; that is
    // the only way to stop one. Once it has, the handle is never used again: a blocking call
    // is not started after it, and every other use runs under its lock.
    const HINTERNET live = handle.value;
    Deadline deadline(m_options.timeout, [&handle] {
      WinHttpCloseHandle(handle.value);
      handle.value = nullptr;
    });
    DWORD code = 0;
    const auto blocking = [&](auto&& call) {
      if (deadline.expired()) return false;
      if (call()) return true;
      code = GetLastError();
      return false;
    };
    // WinHTTP's own limit for the phase may end it first: Wine then passes on the socket's
    // WSAETIMEDOUT.
    constexpr DWORD kSocketTimedOut = 10060;
    const auto timedOut = [&] { return code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut; };
    const auto failed = [&]() -> Error {
      deadline.finish();
      if (deadline.expired() || timedOut()) return Error{std::string(kTimeLimitText)};
      Error error{systemErrorText(code), code};
      // Through a proxy, WinHTTP connects to and resolves only the proxy.
      if (proxied &&
          (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED)) {
        error.proxyStatus = kProxyUnreachable;
      }
      return error;
    };
    const auto silent = [&] {
      return watching && !deadline.expired() && timedOut() &&
             std::chrono::steady_clock::now() - start < m_options.timeout;
    };
    const DWORD bodySize = request.body.has_value() ? static_cast<DWORD>(request.body->size()) : 0;
    void* body = bodySize > 0 ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
    DWORD status = 0;
    bool redirect = false;
    // Sent again at most once: signed in to a proxy that asked (its 407 means that nothing
    // reached the service).
    for (bool signedIn = false;;) {
      const auto sent = std::chrono::steady_clock::now();
      if (!blocking([&] {
            return WinHttpSendRequest(
                live, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0);
          })) {
        if (silent()) return std::nullopt;
        return std::unexpected(failed());
      }
      deadline.unlessExpired([&] { m_lastLocal = localEndpoint(live); });
      if (!blocking([&] { return WinHttpReceiveResponse(live, nullptr); })) {
        if (silent()) return std::nullopt;
        return std::unexpected(failed());
      }
      m_silence.note(
          std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent));

      AnswerStep step;
      bool credentialsSet = false;
      const bool answered = deadline.unlessExpired([&] {
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(live, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
          code = GetLastError();
          status = 0;
          return;
        }
        step = nextStep(static_cast<int>(status), !secure || heardTheService(live), signedIn,
                        status == 407 ? offeredSignIn(live) : OwnSignIn::kNone);
        if (step.kind == AnswerStep::Kind::kSignIn) {
          // No name: the logged-on user's own credentials, as WinHTTP's logon policy allows.
          credentialsSet = WinHttpSetCredentials(live, WINHTTP_AUTH_TARGET_PROXY,
                                                 step.scheme == OwnSignIn::kNegotiate
                                                     ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                                                     : WINHTTP_AUTH_SCHEME_NTLM,
                                                 nullptr, nullptr, nullptr) != FALSE;
        }
        redirect = isRedirectStatus(static_cast<long>(status)) && hasLocation(live);
      });
      if (!answered || status == 0) return std::unexpected(failed());
      if (step.kind == AnswerStep::Kind::kUse) break;
      if (step.kind == AnswerStep::Kind::kSignIn && credentialsSet) {
        signedIn = true;
        continue;
      }
      // The proxy's own answer: none of it is read as the service's.
      deadline.finish();
      return std::unexpected(proxyRefusal(static_cast<int>(status)));
    }
    if (redirect) return makeError("redirects refused");

    HttpClientResponse response;
    response.status = static_cast<int>(status);
    char buffer[16384];
    for (;;) {
      DWORD got = 0;
      if (!blocking([&] { return WinHttpReadData(live, buffer, sizeof(buffer), &got); })) {
        if (silent()) return std::nullopt;
        response.bodyError = failed();
        break;
      }
      if (got == 0) break;
      const std::size_t room = m_options.bodyLimit - response.body.size();
      if (got > room) {
        response.body.append(buffer, room);
        response.truncated = true;
        break;
      }
      response.body.append(buffer, got);
    }
    deadline.finish();
    std::optional<unsigned long long> promised;
    if (!deadline.unlessExpired([&] { promised = contentLength(live); }) &&
        !response.bodyError.has_value()) {
      response.bodyError = Error{std::string(kTimeLimitText)};
    }
    // A connection that ends early is not always an error to WinHTTP.
    if (!response.bodyError.has_value() && !response.truncated && promised.has_value() &&
        *promised > response.body.size()) {
      response.bodyError = Error{"The answer ended before its body was complete."};
    }
    return response;
  }

  Mutex m_mu;
  InternetHandle m_session GUARDED_BY(m_mu);
  std::optional<std::string> m_lastLocal GUARDED_BY(m_mu);  // where the last request went from
  std::string m_sessionHost GUARDED_BY(m_mu);  // the host the session's proxy was chosen for
  bool m_proxied GUARDED_BY(m_mu) = false;     // the session goes through a named proxy
  SilenceLimit m_silence GUARDED_BY(m_mu);
  const HttpClientOptions m_options;
  std::atomic<bool> m_dropKept{false};  // dropConnections was called since the last send
};

}  // namespace

std::unique_ptr<HttpClient> newHttpClient(const HttpClientOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}
