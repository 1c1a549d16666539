#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/run.h"

int main() {
#if defined(__GLIBC__)
  // One heap for every thread. By default each thread that allocates gets a heap of its
  // own, which keeps what it once used; this program's threads mostly wait, and a tray
  // companion that runs all day should hold as little as it can.
  mallopt(M_ARENA_MAX, 1);
  // A large workspace's load allocates and frees a few hundred KiB each time. By default
  // glibc gives such memory back to the kernel at once (its own mapping above 128 KiB, a
  // trimmed heap top), and taking it again costs a page fault for every 4 KiB: most of the
  // JSON work of such a load. Up to 512 KiB stays in the heap for the next load instead.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024);
#endif
  // A failure nothing below could turn into a value (no thread to be had at start-up, no
  // memory) ends the program with status 1 rather than through std::terminate.
  int status = 1;
  try {
    status = runApp();
  } catch (...) {
    status = 1;
  }
  // Workers may still be inside an action when the program ends. Ending the process here,
  // without running static destructors, keeps them from meeting objects already torn down.
  std::_Exit(status);
}
