/*
 * Fills a buffer from getrandom, looping until no byte is left to fill.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/random.h"

void fillRandom(void* out, std::size_t size) {
  auto* cursor = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = getrandom(cursor, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    // A call may give fewer bytes than asked for; the next one continues behind them.
    cursor += got;
    size -= static_cast<std::size_t>(got);
  }
}
