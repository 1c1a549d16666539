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
