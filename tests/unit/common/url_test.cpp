/*
 * Tests URL handling from parsing to output: splitting text into components, refusing malformed
 * text, writing the normal form, resolving references against a base, and escaping and decoding
 * percent sequences. Parsed values feed the later steps, so the normal form and resolution tests
 * also depend on parseUrl. Tables pair each input with its exact result.
 */
#include "common/url.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(UrlTest, Components) {
  struct Case {
    std::string text;
    std::string scheme;
    std::optional<std::string> userinfo;
    std::string hostPort;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  // The scheme is lowered but the host keeps its case. User information ends at the last "@"
  // before the host, so a@b@host gives a@b. The first "#" starts the fragment and the first "?"
  // before it starts the query; later ones are ordinary text. Without "//" there is no host, so
  // the rest of a mailto address is the path.
  const Case cases[] = {
      {"https://velkora.com", "https", {}, "velkora.com", "", {}, {}},
      {"HTTPS://Velkora.com/a/b?x=1#top", "https", {}, "Velkora.com", "/a/b", "x=1", "top"},
      {"http://127.0.0.1:8080/app/x/", "http", {}, "127.0.0.1:8080", "/app/x/", {}, {}},
      {"https://user:pw@host/", "https", "user:pw", "host", "/", {}, {}},
      {"https://a@b@host/", "https", "a@b", "host", "/", {}, {}},
      {"https://[::1]:443/", "https", {}, "[::1]:443", "/", {}, {}},
      {"https://host:/", "https", {}, "host:", "/", {}, {}},
      {"/api/v1/x?y=z", "", {}, "", "/api/v1/x", "y=z", {}},
      {"relative/path", "", {}, "", "relative/path", {}, {}},
      {"?q", "", {}, "", "", "q", {}},
      {"mailto:a@b.c", "mailto", {}, "", "a@b.c", {}, {}},
      {"https://host/p?a=/b?c#f#g", "https", {}, "host", "/p", "a=/b?c", "f#g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parseUrl(c.text);
    ASSERT_OK(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->userinfo, c.userinfo);
    EXPECT_EQ(url->hostPort(), c.hostPort);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

TEST(UrlTest, Rejected) {
  // Covers control characters, incomplete or non-hex escapes, a port with a letter, an unclosed
  // bracket, and a scheme that is empty or starts with a digit. A backslash in the host is refused
  // too, since some programs read it as a slash and would see another host.
  for (const std::string& text : {
           std::string("https://host/a\nb"),
           std::string("https://host/\x7f"),
           std::string("https://host/%zz"),
           std::string("https://host/%4"),
           std::string("https://ho st/"),
           std::string("https://host:80a/"),
           std::string("https://[::1/"),
           std::string("1http://host/"),
           std::string("a b:c"),
           std::string(":nothing"),
           std::string("https://host\\evil/"),
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseUrl(text).has_value());
  }
}

TEST(UrlTest, NormalForm) {
  struct Case {
    std::string text;
    std::string normal;
  };
  // Escapes already present stay as written: decoding %2F would add a path separator, and even %41
  // is not turned into "A". Raw characters are escaped byte by byte, so the two bytes of an
  // accented letter become %C3%A9. An empty path stays empty.
  const Case cases[] = {
      {"HTTPS://velkora.com/Path", "https://velkora.com/Path"},
      {"https://velkora.com/a b", "https://velkora.com/a%20b"},
      {"https://velkora.com/\"quoted\"", "https://velkora.com/%22quoted%22"},
      {"https://velkora.com/caf\xc3\xa9", "https://velkora.com/caf%C3%A9"},
      {"https://velkora.com/a%2Fb?q=%41&r=<x>", "https://velkora.com/a%2Fb?q=%41&r=%3Cx%3E"},
      {"https://velkora.com/?a?b#frag ment", "https://velkora.com/?a?b#frag%20ment"},
      {"https://velkora.com", "https://velkora.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parseUrl(c.text);
    ASSERT_OK(url);
    EXPECT_EQ(url->toString(), c.normal);
  }
}

TEST(UrlTest, PercentDecode) {
  // Hex digits may be in either case, and each escape gives one byte. As %2F becomes a plain
  // slash, a path has to be split into segments before decoding, not after.
  EXPECT_EQ(percentDecode("/a%20b%2F%c3%A9").value(), "/a b/\xc3\xa9");
  EXPECT_EQ(percentDecode("plain").value(), "plain");
  EXPECT_FALSE(percentDecode("%").has_value());
  EXPECT_FALSE(percentDecode("%g0").has_value());
}

}  // namespace

namespace {

// The examples of RFC 3986, section 5.4.
TEST(UrlTest, ResolveReference) {
  const Url base = parseUrl("http://a/b/c/d;p?q").value();
  // A relative path replaces what follows the last slash of /b/c/d;p, so "../g" becomes /b/c/../g
  // and then /b/g. Steps above the root are dropped: "../../../g" gives /g. Dots in a query are
  // left alone. An empty reference keeps the base's query, while "?y" replaces it.
  const std::pair<std::string, std::string> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
  };
  for (const auto& [reference, resolved] : cases) {
    SCOPED_TRACE(reference);
    const auto parsed = parseUrl(reference);
    ASSERT_OK(parsed);
    EXPECT_EQ(resolveReference(base, *parsed).toString(), resolved);
  }
  // This base has no path, so a slash has to be put in; otherwise the host and "api/x" would run
  // together.
  const Url origin = parseUrl("https://velkora.com").value();
  EXPECT_EQ(resolveReference(origin, parseUrl("api/x").value()).toString(),
            "https://velkora.com/api/x");
}

}  // namespace

namespace {

TEST(UrlTest, EscapeQueryComponent) {
  // Letters, digits and these four marks are the unreserved characters, which pass unchanged.
  EXPECT_EQ(escapeQueryComponent("aZ09-_.~"), "aZ09-_.~");
  EXPECT_EQ(escapeQueryComponent("a b+c"), "a%20b%2Bc");  // never "+" for a space
  // The percent sign is escaped as well, so that decoding gives back the original text.
  EXPECT_EQ(escapeQueryComponent("&=/?#%"), "%26%3D%2F%3F%23%25");
  EXPECT_EQ(escapeQueryComponent("\xC3\xA9\n"), "%C3%A9%0A");
  EXPECT_EQ(escapeQueryComponent(""), "");
}

}  // namespace
