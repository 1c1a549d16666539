/*
 * Fills a buffer from the system's preferred generator.
 */
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>
#include <cstdlib>

#include "platform/random.h"

void fillRandom(void* out, std::size_t size) {
  auto* cursor = static_cast<unsigned char*>(out);
  while (size > 0) {
    // BCryptGenRandom counts in ULONG, so a size beyond that range is served in several chunks
    // instead of being cut short by the cast.
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, cursor, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      std::abort();
    }
    cursor += chunk;
    size -= chunk;
  }
}
