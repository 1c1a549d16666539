/*
 * Wipes a string after growing it to its capacity, which doesn't reallocate.
 */
#include <openssl/crypto.h>

#include "platform/wipe.h"

void wipe(std::string& text) {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}
