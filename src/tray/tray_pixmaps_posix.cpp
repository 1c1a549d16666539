/*
 * Walks one packed byte string, turning each record of big-endian width, height and pixels into a
 * view.
 */
#include "tray/tray_pixmaps_posix.h"

#include <cstdint>

namespace tray_pixmaps {
extern const std::string_view kTrayArgb;
}

namespace {

std::uint32_t readBigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  // Unsigned first: a negative char would sign-extend and overwrite the higher bytes.
  for (const char c : bytes.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

std::vector<TrayPixmap> trayPixmaps() {
  std::vector<TrayPixmap> pixmaps;
  std::string_view rest = tray_pixmaps::kTrayArgb;
  while (rest.size() >= 8) {
    const std::uint32_t width = readBigEndian32(rest);
    const std::uint32_t height = readBigEndian32(rest.substr(4));
    const std::size_t size = std::size_t{width} * height * 4;
    // Stops at a malformed or truncated record, keeping earlier ones; 16×16 needs 1024 bytes after
    // its header.
    if (width == 0 || width > 1024 || height > 1024 || rest.size() - 8 < size) break;
    pixmaps.push_back({static_cast<int>(width), static_cast<int>(height), rest.substr(8, size)});
    rest.remove_prefix(8 + size);
  }
  return pixmaps;
}
