#pragma once

#include <string_view>
#include <vector>

// One size of the tray icon as a status notifier item hands it over D-Bus: ARGB32 pixels in
// network byte order, row by row.
struct TrayPixmap {
  int width;
  int height;
  std::string_view argb;  // width × height × 4 bytes
};

// The tray icon at 16, 22, 24, 32, 48 and 64 pixels, rendered from the artwork when the
// program was built (tools/make_icons.py --pixmaps).
std::vector<TrayPixmap> trayPixmaps();
