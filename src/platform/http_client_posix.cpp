#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "common/mutex.h"
#include "platform/http_client.h"
#include "platform/paths.h"

namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::size_t bodyLimit = 0;
  std::string body;
  bool truncated = false;
  bool headersDone = false;
  long status = 0;
};

Error curlError(CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Error{std::string(kTimeLimitText), code};
  return Error{curl_easy_strerror(code), code};
}

// Sees the header lines of the service's answers only: a proxy's answer to CONNECT is kept
// from it (CURLOPT_SUPPRESS_CONNECT_HEADERS).
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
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

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options)
      : m_options(std::move(options)), m_noProxy(noProxyList()) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  ~CurlHttpClient() override {
    if (m_curl != nullptr) curl_easy_cleanup(m_curl);
  }

  Result<HttpClientResponse> send(const HttpClientRequest& request) override EXCLUDES(m_mu) {
    RETURN_IF_ERROR(checkRequestHeaders(request.headers));
    MutexLock lock(m_mu);
    if (m_curl == nullptr) {
      m_curl = curl_easy_init();
      if (m_curl == nullptr) return makeError("The HTTP client could not be started.");
      m_folderOnly = trustFromFolderOnly(m_curl);
    }
    CURL* curl = m_curl;
    curl_easy_reset(curl);
    if (m_folderOnly) curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);

    Transfer transfer{.curl = curl, .bodyLimit = m_options.bodyLimit};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // libcurl would add these on its own; the program sends only the headers it sets.
    headers = curl_slist_append(headers, "Expect:");
    if (!request.body.has_value()) headers = curl_slist_append(headers, "Content-Type:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, m_noProxy.c_str());
    // A proxy's "200 Connection established" (or its 407) is not the service's answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever the stack can decode
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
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
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (!m_options.extraCaFile.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraAuthorities);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, m_options.extraCaFile.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);

    // The status of the service's own answer; a proxy's answer to CONNECT never counts.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!transfer.headersDone || status < 200) {
      if (code == CURLE_OK) return makeError("No answer arrived.");
      return std::unexpected(curlError(code));
    }
    if (isRedirectStatus(status)) {
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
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

 private:
  Mutex m_mu;
  CURL* m_curl GUARDED_BY(m_mu) = nullptr;  // kept between requests so connections are reused
  bool m_folderOnly GUARDED_BY(m_mu) = false;
  const HttpClientOptions m_options;
  const std::string m_noProxy;
};

}  // namespace

std::unique_ptr<HttpClient> newHttpClient(const HttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}
