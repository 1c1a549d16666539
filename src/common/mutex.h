#pragma once

// A mutex and its scoped lock that Clang's thread-safety analysis understands
// (-Wthread-safety), with the attributes that say what a mutex guards and which functions
// need it held. The attributes are empty for other compilers: GCC builds the same code.

#include <mutex>

#if defined(__clang__)
#define THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY THREAD_ATTRIBUTE(scoped_lockable)
// A member that may be read or written only with `x` held.
#define GUARDED_BY(x) THREAD_ATTRIBUTE(guarded_by(x))
// A function that must be called with the mutexes held.
#define REQUIRES(...) THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes the mutexes itself, so must not be called with them held.
#define EXCLUDES(...) THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// For the few places the analysis cannot follow; say why beside each use.
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ATTRIBUTE(no_thread_safety_analysis)

// std::mutex with the capability attribute.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Holds `mutex` from construction to the end of the scope, but while it is let go with
// unlock() until lock(). A std::condition_variable_any waits on it (letting the mutex go
// while it waits); write the wait as a loop around wait(), so that what the condition reads
// is checked with the mutex held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~MutexLock() RELEASE() {
    if (m_held) m_mutex.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    m_mutex.lock();
    m_held = true;
  }
  void unlock() RELEASE() {
    m_held = false;
    m_mutex.unlock();
  }

 private:
  Mutex& m_mutex;
  bool m_held = true;
};
