#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Sets (or, with none, removes) an environment variable of the test process.
void setTestEnv(const std::string& name, const std::optional<std::string>& value);
