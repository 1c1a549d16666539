/*
 * Checks that validToken accepts non-empty tokens free of control characters, as a line break
 * could add a header to a request.
 */
#include "controller/api_token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ApiTokenTest, ControlCharactersAreRefused) {
  struct Case {
    std::string name;
    std::string token;
    bool valid;
  };
  // The NUL case passes its length, 8, because a string made from the bare literal would end at
  // "tok".
  const Case cases[] = {
      {"plain", "vk_live_0123456789abcdef", true},
      {"punctuation and non-ASCII", "a.b-c_d~e+f/g=|\xc3\xa9", true},
      {"empty", "", false},
      {"CR LF and a header", "tok\r\nX-Injected: yes", false},
      {"LF alone", "tok\nX", false},
      {"CR alone", "tok\rX", false},
      {"NUL", std::string("tok\0rest", 8), false},
      {"tab", "tok\tX", false},
      {"other C0 control", "tok\x01", false},
      {"DEL", "tok\x7f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validToken(c.token), c.valid);
  }
}

}  // namespace
