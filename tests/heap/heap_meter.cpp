#include "heap_meter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front of it, so a delete without one knows what it frees.
// Sixteen bytes keep the block as aligned as malloc made it.
constexpr std::size_t kHeader = 16;

struct Counts {
  bool on = false;
  std::int64_t held = 0;
  std::int64_t peak = 0;
};
thread_local Counts counts;

}  // namespace

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  if (counts.on) {
    counts.held += static_cast<std::int64_t>(size);
    counts.peak = std::max(counts.peak, counts.held);
  }
  return block + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  if (counts.on) counts.held -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

// The array and sized forms, which would otherwise reach the allocator without the header.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }

HeapMeter::HeapMeter() { counts = Counts{.on = true}; }

HeapMeter::~HeapMeter() { counts.on = false; }

std::size_t HeapMeter::peak() const { return static_cast<std::size_t>(counts.peak); }
