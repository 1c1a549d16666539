/*
 * Moves a process handle between objects, leaving -1 in the source so that only one object holds
 * it.
 */
#include "platform/process.h"

Process::Process(Process&& other) noexcept
    : m_native(other.m_native), m_waited(other.m_waited), m_exitStatus(other.m_exitStatus) {
  other.m_native = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The handle held so far must go before it is overwritten.
    release();
    m_native = other.m_native;
    m_waited = other.m_waited;
    m_exitStatus = other.m_exitStatus;
    other.m_native = -1;
  }
  return *this;
}

Process::~Process() { release(); }
