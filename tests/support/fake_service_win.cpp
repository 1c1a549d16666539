#include "fake_service_transport.h"

// The Windows tests run under Wine with WinHTTP and no test certificate authority of
// their own, so the fake service speaks plain HTTP there.
std::unique_ptr<FakeTransport> newFakeTransport() { return newPlainTransport(); }
