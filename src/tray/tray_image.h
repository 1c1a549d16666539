#pragma once

#include <optional>
#include <string_view>

// The notification-area icon: an ICO file of PNG images (16, 20, 24, 32, 40, 48 and 64
// pixels), built into the program from tools/make_icons.py's output.
std::string_view trayIconFile();

// One image of an ICO file.
struct IconImage {
  std::string_view bytes;  // the image's data (PNG here)
  int width;               // in pixels; an entry's 0 means 256
};

// The image of `ico` to show `target` pixels wide: the narrowest at least that wide, else
// the widest. Entries are read in order while they lie inside the file; one whose image is
// empty or would end past the file is passed over; of equal widths the first is kept.
// None when the file has no usable entry.
std::optional<IconImage> chooseIconImage(std::string_view ico, int target);
