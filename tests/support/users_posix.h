#pragma once

#include <sys/types.h>

// The unprivileged user `nobody`, whom the tests that run as root act as or give files to.
inline constexpr uid_t kNobody = 65534;
