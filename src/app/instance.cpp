#include "app/instance.h"

bool reuseRunningInstance(const std::string&, const std::function<void(const std::string&)>&) {
  return false;
}

void writeInstance(const std::string&, const std::string&, const std::string&) {}
