/*
 * Reads and rewrites text held as UTF-8 bytes, which may be broken. Trimming, counting, one-lining
 * and clipping step through the text with firstCharacter, which decodes one character and reports
 * how many bytes it took. That length is at least 1, so each loop moves on and ends even on
 * malformed input. Those functions copy or cut the original bytes, so broken sequences pass
 * through as they stand and are not rewritten as U+FFFD.
 */
#include "common/text.h"

#include <algorithm>

namespace {

// Tab to carriage return are the five contiguous codes 0x09 to 0x0D.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character at the start (or end) of `text`, or 0.
std::size_t spaceLength(std::string_view text, bool atStart) {
  if (atStart) {
    // firstCharacter reads byte 0 unchecked, and trimming all-space text ends here with nothing
    // left.
    if (text.empty()) return 0;
    const Utf8Char first = firstCharacter(text);
    return isUnicodeSpace(first.code) ? first.length : 0;
  }
  // White space beyond ASCII is two or three bytes long in UTF-8.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const Utf8Char last = firstCharacter(text.substr(text.size() - n));
    // The decoded character must fill all n bytes: in " x", n = 2 finds a space of length 1, which
    // is not at the end. U+3000 (E3 80 80) matches only at n = 3, since its tail bytes alone read
    // as broken.
    if (last.length == n && isUnicodeSpace(last.code)) return n;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (const std::size_t n = spaceLength(text, /*atStart=*/true)) text.remove_prefix(n);
  while (const std::size_t n = spaceLength(text, /*atStart=*/false)) text.remove_suffix(n);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters are all 0x80 or above, so they never look like capitals. The
  // lambda picks the char overload.
  std::ranges::transform(out, out.begin(), [](char c) { return lowerAscii(c); });
  return out;
}

void appendHex(std::string& out, unsigned char byte, HexCase letters) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

std::size_t countCharacters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += firstCharacter(text.substr(at)).length;
  return count;
}

Utf8Char firstCharacter(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  constexpr Utf8Char kBrokenByte{U'\uFFFD', 1, false};
  // The length and the range of the second byte that make a well-formed sequence: the
  // ranges leave out overlong forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 to E0 9F would encode values below 0x800, and ED A0 onwards the surrogates from
    // U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kBrokenByte;
  }
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 gives 2, and E2 82 AC ends
  // as 0x20AC.
  char32_t code = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    // The size test comes first so that a cut-off sequence is not read past its end. E2 82 41
    // stops at i = 2, leaving 41 to be read as its own character.
    const bool continues =
        i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    // The bytes read so far are the maximal subpart: one replacement stands for them all.
    if (!continues) return {U'\uFFFD', i, false};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return {code, length};
}

void appendUtf8(std::string& out, char32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool isUnicodeSpace(char32_t code) {
  if (code < 0x80) return isAsciiSpace(static_cast<char>(code));
  return code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
         code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

namespace {

bool isControl(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = firstCharacter(text.substr(at));
    if (isControl(c.code) || isUnicodeSpace(c.code)) {
      space = true;
    } else {
      // A space is written only once a visible character follows, so runs collapse and both ends
      // stay bare.
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

std::string clipUtf16(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t cut = std::string_view::npos;  // where the text reached the limit
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = firstCharacter(text.substr(at));
    units += c.code > 0xFFFF ? 2 : 1;
    // Reaching the limit only marks the cut, as the text may end right there. With limit 3, "abc"
    // comes back whole, while "abcd" passes the limit at "d" and becomes "ab…".
    if (units >= limit && cut == std::string_view::npos) cut = at;
    if (units > limit) return std::string(text.substr(0, cut)) + "…";
    at += c.length;
  }
  return std::string(text);
}
