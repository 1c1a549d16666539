#pragma once

#include <cstdint>

// Keeps an open socket or file handle (a descriptor on POSIX, a HANDLE or SOCKET on
// Windows) out of every process started later. Failures are ignored: the handle is then
// no worse off than before.
void makeNonInheritable(std::intptr_t handle);
