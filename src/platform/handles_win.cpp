/*
 * Clears the handle's inherit flag, so child processes don't receive it.
 */
#include <windows.h>

#include "platform/handles.h"

void makeNonInheritable(std::intptr_t handle) {
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}
