#include "controller/tray_tip.h"

#include <cstdio>

#include "common/product.h"
#include "common/text.h"
#include "controller/timer_status.h"

namespace {

// UTF-16 units left for the label and the elapsed text within the tray's 127.
constexpr std::size_t kLabelAndElapsed = 104;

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

}  // namespace

std::string clipUtf16(std::string_view text, std::size_t limit) {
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
  if (status == nullptr) return std::string(kProductName);
  switch (status->state) {
    case TrayState::kUnknown:
      return std::string(kProductName);
    case TrayState::kIdle:
      return std::string(kProductPrefix) + "no timer running";
    case TrayState::kSignedOut:
      return std::string(kProductPrefix) + "not signed in";
    case TrayState::kRunning:
      break;
  }
  const std::string elapsed = elapsedText(*status, now);
  return std::string(kProductPrefix) +
         clipUtf16(tidyLabel(status->label), kLabelAndElapsed - elapsed.size()) + " " + elapsed;
}
