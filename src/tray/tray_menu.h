#pragma once

#include <string>
#include <string_view>

// The menu's status line for a tooltip: what follows "Velkora Time Tracker: ", with every
// "&" doubled so the menu shows it instead of taking it for an accelerator; "" for any other
// tooltip (the bare "Velkora Time Tracker" included).
std::string menuStatus(std::string_view tooltip);
