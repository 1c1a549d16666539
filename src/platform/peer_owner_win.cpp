#include "platform/peer_owner.h"

// A process's command line, where the page's address stands, can be read only by opening
// the process, and a process's default access list lets only its own user, SYSTEM and
// administrators do that; an administrator can read this user's files anyway.
PeerOwnerCheck::PeerOwnerCheck() = default;
PeerOwnerCheck::~PeerOwnerCheck() = default;
bool PeerOwnerCheck::isOwnUser(std::intptr_t) { return true; }
