#pragma once

#include <unistd.h>

// Owns a POSIX descriptor and closes it when it goes out of scope; -1 owns nothing.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int fd;
};
