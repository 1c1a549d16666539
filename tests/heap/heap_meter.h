#pragma once

// Measures the heap this thread takes through operator new while a meter lives. It works by
// replacing the global operator new and delete, so it is linked only into the binary of the
// tests that measure with it.

#include <cstddef>

class HeapMeter {
 public:
  HeapMeter();
  ~HeapMeter();
  HeapMeter(const HeapMeter&) = delete;
  HeapMeter& operator=(const HeapMeter&) = delete;

  // The most bytes this thread held at once since the meter started, over what it held then;
  // each block counted as asked for, without the allocator's own header.
  std::size_t peak() const;
};
