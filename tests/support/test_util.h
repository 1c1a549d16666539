#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "controller/api_error.h"

inline const std::string& errorText(const Error& error) { return error.message; }
inline const std::string& errorText(const ApiError& error) { return error.Message; }
inline const std::string& errorText(const RecordError& error) { return error.message; }

#define ASSERT_OK(result) ASSERT_TRUE((result).has_value()) << errorText((result).error())
#define EXPECT_OK(result) EXPECT_TRUE((result).has_value()) << errorText((result).error())

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string string() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Polls `condition` until it holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The whole content of a file; "" when it can't be read.
std::string readFile(const std::filesystem::path& path);

// The lines of a file, without their line ends.
std::vector<std::string> readLines(const std::filesystem::path& path);

// Path of the running test binary.
std::filesystem::path testBinaryPath();

// The tokens of the two connections saveConnectionsByTurns saves; of different lengths, so a
// torn file could not pass for either.
inline constexpr const char* kSavedA = "token-a";
inline constexpr const char* kSavedB =
    "token-b-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Saves the connections of kSavedA and kSavedB at `storePath` by turns until killed: the
// other half of the crash-consistency tests (the test binary does it with VELKORA_SAVE_LOOP
// set, test_main.cpp).
[[noreturn]] void saveConnectionsByTurns(const std::string& storePath);
