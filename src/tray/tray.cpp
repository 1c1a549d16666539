/*
 * Shows no icon: it refuses at once and leaves the first window with the caller.
 */
#include "tray/tray.h"

bool runTray(const TrayCallbacks&, std::optional<Process>&) { return false; }
