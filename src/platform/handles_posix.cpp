/*
 * Adds FD_CLOEXEC to the descriptor's existing flags, so exec closes it.
 */
#include <fcntl.h>

#include "platform/handles.h"

void makeNonInheritable(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
