// Text the service sends that the program measures, cuts and writes back: UTF-8 reading,
// trimming, the tray's tooltip, which Windows takes as at most 127 UTF-16 units, and the
// JSON writer, which must write any bytes as the JSON library would.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "controller/timer_status.h"
#include "controller/tray_tip.h"
#include "platform/case_map.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// UTF-16 units as the tooltip counts them.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    const Utf8Char c = firstCharacter(text);
    check(c.length >= 1 && c.length <= 4 && c.length <= text.size());
    check(c.code <= 0x10FFFF && (c.code < 0xD800 || c.code > 0xDFFF));
    units += c.code > 0xFFFF ? 2 : 1;
    text.remove_prefix(c.length);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(1, 200);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::size_t units = utf16Units(text);
  const std::string clipped = clipUtf16(text, limit);
  if (units <= limit) {
    check(clipped == text);
  } else {
    check(utf16Units(clipped) <= limit && clipped.ends_with("\xE2\x80\xA6"));
    check(text.starts_with(std::string_view(clipped).substr(0, clipped.size() - 3)));
  }

  const std::string_view trimmed = trimSpace(text);
  check(trimmed.empty() || !isUnicodeSpace(firstCharacter(trimmed).code));
  (void)countCharacters(text);
  const std::string lower = lowerCase(text);
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    check(lower == lowerAscii(text));
  }

  const TimePoint now{std::chrono::hours(24 * 365 * 56)};
  const TimerStatus running{.state = TrayState::kRunning,
                            .label = text,
                            .startedAt = now - std::chrono::minutes(limit),
                            .offset = {},
                            .checked = now};
  check(utf16Units(trayTip(&running, now)) <= 127);

  // The library's writer, with "<", ">" and "&" escaped after it (outside strings compact
  // JSON never holds them).
  const Json value{{text, Json::array({text, limit})}};
  std::string expected;
  for (const char c : value.dump(-1, ' ', false, Json::error_handler_t::replace)) {
    expected += c == '<'   ? "\\u003c"
                : c == '>' ? "\\u003e"
                : c == '&' ? "\\u0026"
                           : std::string(1, c);
  }
  check(writeJson(value) == expected);
  return 0;
}
