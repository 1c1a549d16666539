// Replacing connection.dat while another program (a virus scanner, a backup) holds it open
// without delete sharing: the rename waits for it a little, then gives up with an error.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <thread>

#include "platform/files.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// Opens `path` for reading without letting anyone delete or rename it.
HANDLE holdOpen(const std::filesystem::path& path) {
  return CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// connection.dat holding "old" and the temporary file beside it "new".
class FilesWinTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(target, std::ios::binary) << "old";
    std::ofstream(temp, std::ios::binary) << "new";
  }

  TempDir dir;
  const std::filesystem::path target = dir.path() / "connection.dat";
  const std::filesystem::path temp = dir.path() / "connection.dat.tmp";
};

TEST_F(FilesWinTest, ReplaceWaitsForAReaderThatLetsGo) {
  HANDLE held = holdOpen(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(150ms);
    CloseHandle(held);
  });
  const auto replaced = replaceFile(temp.string(), target.string());
  release.join();
  EXPECT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_EQ(contents(target), "new");
}

TEST_F(FilesWinTest, ReplaceGivesUpOnAReaderThatHoldsOn) {
  HANDLE held = holdOpen(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto replaced = replaceFile(temp.string(), target.string());
  CloseHandle(held);
  EXPECT_FALSE(replaced.has_value());
  EXPECT_EQ(contents(target), "old");  // untouched
  EXPECT_EQ(contents(temp), "new");
}

}  // namespace
