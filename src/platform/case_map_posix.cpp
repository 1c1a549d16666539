#include <locale.h>
#include <wctype.h>

#include "common/text.h"
#include "platform/case_map.h"

char32_t lowerCodePoint(char32_t code) {
  if (code < 0x80) return static_cast<char32_t>(lowerAscii(static_cast<char>(code)));
  // The C library's Unicode tables, through the UTF-8 C locale whatever the user's locale
  // is. Made once and kept for the life of the process.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return code;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), utf8));
}
