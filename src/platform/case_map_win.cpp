/*
 * Lower-cases one code point through Windows, which works on UTF-16, so larger code points are
 * split into surrogate pairs and joined again.
 */
#include <windows.h>

#include "common/text.h"
#include "platform/case_map.h"

char32_t lowerCodePoint(char32_t code) {
  if (code < 0x80) return static_cast<char32_t>(lowerAscii(static_cast<char>(code)));
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return code;
  wchar_t in[2];
  int length = 1;
  if (code > 0xFFFF) {
    // U+10400 becomes D801 DC00; the answer D801 DC28 is joined to U+10428.
    in[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    length = 2;
  } else {
    in[0] = static_cast<wchar_t>(code);
  }
  // The system's own mapping, the same whatever the user's language (no Turkish dotless i).
  wchar_t out[2] = {};
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, length, out, 2,
                                    nullptr, nullptr, 0);
  if (written == 1 && length == 1) return out[0];
  if (written == 2 && length == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  }
  // A failed call or a result of another length leaves the character unchanged.
  return code;
}
