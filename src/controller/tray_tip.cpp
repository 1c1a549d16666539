#include "controller/tray_tip.h"

#include <cstdio>

#include "common/product.h"
#include "common/text.h"
#include "controller/timer_status.h"

namespace {

// UTF-16 units left for the label and the elapsed text within the tray's 127.
constexpr std::size_t kLabelAndElapsed = 104;

// The label as one line; "Timer" when nothing is left.
std::string tidyLabel(std::string_view label) {
  std::string line = oneLine(label);
  return line.empty() ? "Timer" : line;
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
