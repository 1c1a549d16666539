#include "controller/tray_tip.h"

#include <cstdio>
#include <thread>

#include "common/text.h"
#include "controller/controller.h"

namespace {

constexpr std::string_view kProduct = "Velkora Time Tracker";
constexpr std::string_view kPrefix = "Velkora Time Tracker: ";
// UTF-16 units left for the label and the elapsed text within the tray's 127.
constexpr std::size_t kLabelAndElapsed = 104;
constexpr auto kStaleAfter = std::chrono::seconds(90);

bool isControl(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// The label with control characters as spaces and every run of white space as one space,
// none at either end; "Timer" when nothing is left.
std::string tidyLabel(std::string_view label) {
  std::string out;
  bool space = false;
  for (std::size_t at = 0; at < label.size();) {
    const Utf8Char c = firstCharacter(label.substr(at));
    if (isControl(c.code) || isUnicodeSpace(c.code)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(label.substr(at, c.length));
    }
    at += c.length;
  }
  return out.empty() ? "Timer" : out;
}

std::string elapsedText(const TimerStatus& status, TimePoint now) {
  if (!status.startedAt.has_value()) return "running";
  // Times centuries apart (the service's times are any RFC 3339 time) must not overflow.
  const auto elapsed =
      std::max(saturatingSum(saturatingDifference(now, *status.startedAt), status.offset),
               std::chrono::nanoseconds{0});
  const auto minutes = std::chrono::floor<std::chrono::minutes>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

// Also stale when it was taken "after" now: the computer's clock was set back.
bool stale(const TimerStatus* status, TimePoint now) {
  return status == nullptr || now < status->checked ||
         saturatingDifference(now, status->checked) > kStaleAfter;
}

}  // namespace

std::string clipUTF16(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t cut = std::string_view::npos;  // where the text reached the limit
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = firstCharacter(text.substr(at));
    units += c.code > 0xFFFF ? 2 : 1;
    if (units >= limit && cut == std::string_view::npos) cut = at;
    if (units > limit) return std::string(text.substr(0, cut)) + "…";
    at += c.length;
  }
  return std::string(text);
}

std::string trayTip(const TimerStatus* status, TimePoint now) {
  if (status == nullptr || status->state.empty()) return std::string(kProduct);
  if (status->state == "idle") return std::string(kPrefix) + "no timer running";
  if (status->state == "signedOut") return std::string(kPrefix) + "not signed in";
  const std::string elapsed = elapsedText(*status, now);
  return std::string(kPrefix) +
         clipUTF16(tidyLabel(status->label), kLabelAndElapsed - elapsed.size()) + " " + elapsed;
}

std::string Controller::TrayTooltip(TimePoint now) {
  const std::shared_ptr<const TimerStatus> status = m_status.load();
  bool idle = false;
  if (stale(status.get(), now) && m_refreshing.compare_exchange_strong(idle, true)) {
    // The task before, if any, has cleared the flag as its last step: it has ended or is
    // just ending.
    if (m_refreshTask.joinable()) m_refreshTask.join();
    try {
      m_refreshTask = std::thread([this] {
        try {
          RefreshStatus();
        } catch (...) {
          // Out of memory or the like: the next stale tooltip tries again.
        }
        m_refreshing.store(false);
      });
    } catch (...) {
      m_refreshing.store(false);  // no thread to be had; the next tooltip tries again
    }
  }
  return trayTip(status.get(), now);
}

void Controller::RefreshStatus() {
  std::lock_guard lock(m_mu);
  if (!stale(m_status.load().get(), now())) return;  // a load refreshed it meanwhile
  const auto connection = readConnection();
  if (!connection.has_value()) {
    recordSignedOut();
    return;
  }
  const auto workspace = fetchWorkspace(connection->Token, connection->AccountID);
  if (workspace.has_value()) {
    recordStatus(*workspace);
    return;
  }
  if (workspace.error().Status == 401) {
    signOutLocked(kSignedOutByServiceNotice);
    return;
  }
  // Keep the text, and wait another 90 s before asking again.
  const auto current = m_status.load();
  auto renewed =
      current ? std::make_shared<TimerStatus>(*current) : std::make_shared<TimerStatus>();
  renewed->checked = now();
  m_status.store(std::move(renewed));
}
