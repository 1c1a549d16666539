#pragma once

#include <cstddef>
#include <string>

// Fills `size` bytes at `out` from the operating system's cryptographically secure random
// source. Ends the process at once when that source fails: nothing weaker is ever used.
void fillRandom(void* out, std::size_t size);

// 2n lowercase hex digits made from n random bytes.
std::string randomHex(std::size_t n);

// A random version-4 UUID of the RFC 4122 variant, in lowercase
// ("xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx").
std::string randomUuid();
