/*
 * Tests chooseIconImage on the icon embedded in the program and on small ICO files that ico()
 * builds in memory, some of them malformed. The choice goes by width: the narrowest image that
 * reaches the target, else the widest there is. Because ico() fills each image with its width's
 * byte, the bytes returned show which entry they came from.
 */
#include "tray/tray_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// An ICO file whose entries have these widths (0 for 256) and images of these sizes; each
// image is its width's byte repeated.
std::string ico(const std::vector<std::pair<int, std::uint32_t>>& entries,
                std::uint32_t offsetShift = 0) {
  const auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string header = le(0, 2) + le(1, 2) + le(static_cast<std::uint32_t>(entries.size()), 2);
  std::string table;
  std::string images;
  // Offsets count from the start of the file, so the first image follows the 6-byte header and 16
  // bytes per entry: at 38 for two entries. offsetShift changes only what the table says, not
  // where the images lie.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& [width, size] : entries) {
    table += std::string{static_cast<char>(width), static_cast<char>(width), 0, 0} + le(1, 2) +
             le(32, 2) + le(size, 4) + le(offset + offsetShift, 4);
    images += std::string(size, static_cast<char>(width));
    offset += size;
  }
  return header + table + images;
}

TEST(TrayImageTest, TheEmbeddedIconHasSevenSizes) {
  const std::string_view file = trayIconFile();
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(file.substr(0, 6), std::string_view("\0\0\1\0\7\0", 6));
  struct Case {
    int target;
    int width;
  };
  // Between two sizes the larger is taken, so 28 gives 32; 96 is beyond the widest and gets 64.
  const Case cases[] = {{16, 16}, {20, 20}, {24, 24}, {28, 32}, {32, 32}, {40, 40},
                        {48, 48}, {56, 64}, {64, 64}, {96, 64}, {8, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto image = chooseIconImage(file, c.target);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");  // a PNG image
  }
}

TEST(TrayImageTest, ChoiceOverOddFiles) {
  struct Case {
    std::string name;
    std::string file;
    int target;
    std::optional<int> width;
  };
  const Case cases[] = {
      {"unsorted: narrowest wide enough", ico({{64, 4}, {16, 4}, {32, 4}, {24, 4}}), 20, 24},
      {"none wide enough: the widest", ico({{16, 4}, {48, 4}, {32, 4}}), 64, 48},
      {"256 is written as 0", ico({{48, 4}, {0, 4}}), 100, 256},
      {"equal widths: the first", ico({{32, 3}, {32, 5}}), 32, 32},
      {"an empty image is passed over", ico({{32, 0}, {48, 4}}), 32, 48},
      {"an image past the end is passed over", ico({{32, 4}, {16, 4}}, 100), 32, std::nullopt},
      {"no entries", ico({}), 16, std::nullopt},
      {"shorter than a header", "\0\0\1", 16, std::nullopt},
      {"a count past the table",
       [] {
         std::string file = ico({{16, 4}});
         // The count's low byte. Five entries would need 86 bytes and the file has 26, yet the one
         // real entry must still be found.
         file[4] = 5;  // says five entries, holds one
         return file;
       }(),
       16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = chooseIconImage(c.file, c.target);
    ASSERT_EQ(image.has_value(), c.width.has_value());
    if (!image.has_value()) continue;
    EXPECT_EQ(image->width, *c.width);
    EXPECT_EQ(image->bytes, std::string(image->bytes.size(), static_cast<char>(*c.width % 256)));
  }
  // Both images repeat the same byte, so only the length tells the first entry from the second.
  const auto first = chooseIconImage(ico({{32, 3}, {32, 5}}), 32);
  EXPECT_EQ(first->bytes.size(), 3u);
}

}  // namespace
