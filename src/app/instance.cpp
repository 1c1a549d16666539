/*
 * Keeps one sealed record in the data folder, a page URL with an id, and uses it to decide whether
 * a later start can hand over. Writing turns the record into JSON, seals it and stores it; reading
 * undoes those steps in reverse. The saved URL must then have the right form before a request goes
 * to it, and the answer must match the saved id. A step that fails ends the attempt, so launch
 * runs only after a match.
 */
#include "app/instance.h"

#include "common/json_record.h"
#include "common/url.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/protect.h"

namespace {

struct SavedInstance {
  std::string URL;
  std::string Instance;

  static constexpr auto kFields = std::make_tuple(field("url", &SavedInstance::URL),
                                                  field("instance", &SavedInstance::Instance));
};

struct ProbeAnswer {
  std::string instance;

  static constexpr auto kFields = std::make_tuple(field("instance", &ProbeAnswer::instance));
};

constexpr std::size_t kProbeBodyLimit = 4096;

std::string instancePath(const std::string& dataDir) { return joinPath(dataDir, {"instance.dat"}); }

// Only an address this program could have written: plain HTTP on IPv4 loopback, under /app/.
bool isOwnPageUrl(const std::string& text) {
  const auto url = parseUrl(text);
  return url.has_value() && url->scheme == "http" && url->hostPort().starts_with("127.0.0.1:") &&
         url->path.starts_with("/app/");
}

// Compares over every byte of equal-length texts, without stopping at the first difference.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // OR keeps each bit that differed at some position, so the result is zero only when all pairs
    // match: 'a' against 'c' leaves 2 for good.
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

// The instance id the probe at `pageUrl` answers with; none when it does not answer properly.
std::optional<std::string> probe(const std::string& pageUrl) {
  const auto client =
      newHttpClient({.timeout = std::chrono::seconds(2), .bodyLimit = kProbeBodyLimit});
  // The name is appended as it is, so a page at /app/x/ is asked at /app/x/ping.
  const auto response = client->send({.method = "GET", .url = pageUrl + "ping"});
  if (!response.has_value() || response->status != 200 || response->bodyError.has_value()) {
    return std::nullopt;
  }
  auto answer = decodeRecordText<ProbeAnswer>(response->body, Trailing::kIgnored);
  if (!answer.has_value()) return std::nullopt;
  return answer->instance;
}

}  // namespace

bool reuseRunningInstance(const std::string& dataDir,
                          const std::function<void(const std::string&)>& launch) {
  const auto bytes = readWholeFile(instancePath(dataDir));
  if (!bytes.has_value()) return false;
  const auto plain = unprotectBytes(*bytes);
  if (!plain.has_value()) return false;
  const auto saved = decodeRecordText<SavedInstance>(*plain);
  // Two empty ids would compare equal, so an empty saved id is refused before the probe.
  if (!saved.has_value() || saved->Instance.empty() || !isOwnPageUrl(saved->URL)) return false;
  const auto answered = probe(saved->URL);
  if (!answered.has_value() || !constantTimeEquals(*answered, saved->Instance)) return false;
  launch(saved->URL);
  return true;
}

void writeInstance(const std::string& dataDir, const std::string& pageUrl,
                   const std::string& instance) {
  // The folder may not exist yet on a first run, and the file needs it.
  if (!createPrivateDirectories(dataDir).has_value()) return;
  const auto sealed = protectBytes(recordJson(SavedInstance{.URL = pageUrl, .Instance = instance}));
  if (!sealed.has_value()) return;
  (void)writePrivateFile(instancePath(dataDir), *sealed);
}
