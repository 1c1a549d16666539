#include "tray/tray.h"

// No notification-area icon on Linux yet: the program waits on its window instead.
bool runTray(const TrayCallbacks&, std::optional<Process>&) { return false; }
