#pragma once

#include <string>
#include <string_view>

// The menu's status line for a tooltip: what follows "Velkora Time Tracker: ", with every
// `mnemonic` doubled so the menu shows it instead of taking it for an access key ('&' in a
// Windows menu, '_' in a D-Bus menu); "" for any other tooltip (the bare "Velkora Time
// Tracker" included).
std::string menuStatus(std::string_view tooltip, char mnemonic);
