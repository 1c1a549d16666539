#pragma once

#include <string>
#include <utility>
#include <vector>

// HTTP header fields as name and value, in the order they are sent or came.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
