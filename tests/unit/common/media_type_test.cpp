/*
 * Checks that a media type comes out in lower case without its parameters or outer spaces, and
 * that malformed text gives no value.
 */
#include "common/media_type.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaTypeTest, Table) {
  struct Case {
    std::string value;
    std::optional<std::string> type;  // none: rejected
  };
  // Parameters are dropped from the result but still have to be well formed. A bare semicolon at
  // the end passes, while a name without a value or an unclosed quote rejects everything, even
  // though the type before it is good.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON", "application/json"},
      {"application/json; charset=utf-8", "application/json"},
      {"application/json;charset=\"utf-8\"", "application/json"},
      {"  application/json  ", "application/json"},
      {"application/json;", "application/json"},
      {"text/plain", "text/plain"},
      {"application/json+x", "application/json+x"},
      {"", std::nullopt},
      {"application", std::nullopt},
      {"application/", std::nullopt},
      {"/json", std::nullopt},
      {"application/json; charset", std::nullopt},
      {"application/json; charset=", std::nullopt},
      {"application/json; charset=\"utf-8", std::nullopt},
      {"application/json x", std::nullopt},
      {"application json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto type = parseMediaType(c.value);
    ASSERT_EQ(type.has_value(), c.type.has_value());
    if (c.type.has_value()) {
      EXPECT_EQ(*type, *c.type);
    }
  }
}

}  // namespace
