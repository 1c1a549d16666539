/*
 * Changes the test process's environment through the C library and finds the running binary
 * through Linux's /proc link.
 */
#include <stdlib.h>
#include <unistd.h>

#include "test_env.h"
#include "test_util.h"

void setTestEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value.has_value()) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::filesystem::path testBinaryPath() { return std::filesystem::read_symlink("/proc/self/exe"); }
