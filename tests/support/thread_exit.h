#pragma once

#include <chrono>

// A thread-exit clean-up that takes a while, as a TLS library's does when it frees a
// thread's state: only a join of the thread waits for it. A test tells from it whether a
// thread it gave work was joined or left to end on its own.
namespace thread_exit {

// Counts from zero again; each clean-up from now on takes `cleanUpTime`. Call only while
// no thread that used() is alive.
void reset(std::chrono::milliseconds cleanUpTime);

// Sets up the calling thread's clean-up, once.
void use();

// Threads whose clean-up was set up since reset(), and those where it has run.
int used();
int cleanedUp();

}  // namespace thread_exit
