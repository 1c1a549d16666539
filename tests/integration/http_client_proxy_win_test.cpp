// The Windows client behind the proxy the system's settings name, as Windows keeps them: the
// user's (Internet Options) and the machine's (netsh winhttp). Run by tests/windows/proxy.sh,
// which starts squid, a proxy that alone resolves service.test, and names it in
// VELKORA_TEST_PROXY ("127.0.0.1:port"), and a TLS service for service.test whose port is in
// VELKORA_TEST_TLS_PORT, serving hello.txt; the other Windows tests leave these out.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "controller/service_client.h"
#include "fake_service.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kWorkspace = "/api/v1/mobile/time-tracker/workspace";
constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr std::uint32_t kDirect = 1;
constexpr std::uint32_t kNamed = 2;

void appendWord(std::vector<BYTE>& blob, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<BYTE>(word >> shift));
}

void appendText(std::vector<BYTE>& blob, const std::string& text) {
  appendWord(blob, static_cast<std::uint32_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

// The settings as Windows keeps them, written for the test and taken away after it.
class ProxySetting {
 public:
  // The user's: flags, proxy and bypass list, no configuration script.
  static ProxySetting user(std::uint32_t flags, const std::string& proxy) {
    std::vector<BYTE> blob;
    appendWord(blob, 0x46);
    appendWord(blob, 1);
    appendWord(blob, flags);
    appendText(blob, proxy);
    appendText(blob, "");
    appendText(blob, "");
    blob.resize(blob.size() + 32);
    return ProxySetting(HKEY_CURRENT_USER, L"DefaultConnectionSettings", blob);
  }
  // The machine's WinHTTP setting.
  static ProxySetting machine(const std::string& proxy) {
    std::vector<BYTE> blob;
    appendWord(blob, 0x18);
    appendWord(blob, 0);  // anything else, and Wine reads no setting
    appendWord(blob, kDirect | kNamed);
    appendText(blob, proxy);
    appendText(blob, "");
    return ProxySetting(HKEY_LOCAL_MACHINE, L"WinHttpSettings", blob);
  }
  ProxySetting(ProxySetting&& other) noexcept
      : m_root(other.m_root), m_name(other.m_name), m_written(other.m_written) {
    other.m_root = nullptr;
  }
  ~ProxySetting() {
    if (m_root != nullptr) RegDeleteKeyValueW(m_root, kConnections, m_name);
  }
  bool written() const { return m_written; }

 private:
  ProxySetting(HKEY root, const wchar_t* name, const std::vector<BYTE>& blob)
      : m_root(root), m_name(name) {
    HKEY key = nullptr;
    m_written = RegCreateKeyExW(root, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr) == ERROR_SUCCESS &&
                RegSetValueExW(key, name, 0, REG_BINARY, blob.data(),
                               static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
  }

  HKEY m_root;
  const wchar_t* m_name;
  bool m_written = false;
};

class HttpClientProxyWinTest : public testing::Test {
 protected:
  std::string proxy() const { return getEnv("VELKORA_TEST_PROXY").value_or(""); }
  std::string origin() const { return "http://service.test:" + std::to_string(m_service.port()); }

  FakeService m_service;
};

TEST_F(HttpClientProxyWinTest, TheSystemsProxyIsUsed) {
  ASSERT_FALSE(proxy().empty()) << "run by tests/windows/proxy.sh";
  struct Case {
    std::string name;
    bool user;  // the user's setting names it, else the machine's (the user's says direct)
  };
  for (const Case& c : {Case{"the user's setting", true}, Case{"the machine's setting", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<ProxySetting> settings;
    if (c.user) {
      settings.push_back(ProxySetting::user(kDirect | kNamed, proxy()));
    } else {
      settings.push_back(ProxySetting::user(kDirect, ""));
      settings.push_back(ProxySetting::machine(proxy()));
    }
    for (const ProxySetting& setting : settings) ASSERT_TRUE(setting.written());
    const std::size_t before = m_service.requests().size();
    m_service.enqueue({.status = 200, .body = R"({"a":1})"});

    ServiceClient service(origin(), newHttpClient({.timeout = 5s}));
    const auto read = service.apiCall("t0k", kWorkspace, "GET", {});
    ASSERT_OK(read);
    EXPECT_EQ(read->value(), R"({"a":1})");
    EXPECT_EQ(m_service.requests().size(), before + 1);
  }
}

TEST_F(HttpClientProxyWinTest, AProxyThatIsNotThereIsToldAsTheProxys) {
  ASSERT_FALSE(proxy().empty()) << "run by tests/windows/proxy.sh";
  // Nothing listens on port 9 (discard) here.
  const ProxySetting setting = ProxySetting::user(kDirect | kNamed, "127.0.0.1:9");
  ASSERT_TRUE(setting.written());
  ServiceClient service(origin(), newHttpClient({.timeout = 5s}));
  const auto read = service.apiCall("t0k", kWorkspace, "GET", {});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message,
            "Could not reach your network's proxy. Check the proxy settings with whoever runs "
            "your network.");
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(HttpClientProxyWinTest, AnAnswerThroughTheTunnelIsTheServicesAndTheProxysOwnIsNot) {
  ASSERT_FALSE(proxy().empty()) << "run by tests/windows/proxy.sh";
  const std::string port = getEnv("VELKORA_TEST_TLS_PORT").value_or("");
  const ProxySetting setting = ProxySetting::user(kDirect | kNamed, proxy());
  ASSERT_TRUE(setting.written());
  const auto client = newHttpClient({.timeout = 5s});

  // First: Wine's WinHTTP would send this through the tunnel of the request before, whatever
  // its host.
  const auto refused =
      client->send({.method = "GET", .url = "https://elsewhere.test:" + port + "/hello.txt"});
  ASSERT_FALSE(refused.has_value());
  // A name the proxy cannot resolve: its own 503 to the tunnel request is never an answer.
  // (Wine's WinHTTP gives no status for it, only ERROR_WINHTTP_SECURE_CHANNEL_ERROR.)
  EXPECT_TRUE(refused.error().proxyStatus == 503 || refused.error().nativeCode == 12157)
      << refused.error().message;

  const auto answer =
      client->send({.method = "GET", .url = "https://service.test:" + port + "/hello.txt"});
  ASSERT_OK(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "through the tunnel\n");
}

}  // namespace
