#pragma once

#include <string>

// Overwrites every byte `text` holds, spare capacity included, in a way the compiler can't
// leave out, then empties it. For keys and plain text of secrets once they are done with;
// copies made elsewhere (inside a JSON value, say) are not reached.
void wipe(std::string& text);
