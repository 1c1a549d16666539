/*
 * Reads an ICO file's directory to pick the image that suits a given width; the result is a view
 * into the file's bytes, not a copy.
 */
#include "tray/tray_image.h"

#include <cstdint>

namespace tray {
extern const std::string_view kTrayIco;
}

namespace {

std::uint32_t readLE(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  // Starts from the last byte, the highest: 01 02 reads as 0x0201.
  for (std::size_t i = size; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::string_view trayIconFile() { return tray::kTrayIco; }

std::optional<IconImage> chooseIconImage(std::string_view ico, int target) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  if (ico.size() < kHeader) return std::nullopt;
  const std::size_t count = readLE(ico, 4, 2);
  std::optional<IconImage> kept;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeader + i * kEntry;
    if (entry + kEntry > ico.size()) break;
    const int width = ico[entry] == 0 ? 256 : static_cast<unsigned char>(ico[entry]);
    const std::size_t size = readLE(ico, entry + 8, 4);
    const std::size_t offset = readLE(ico, entry + 12, 4);
    // offset is tested first so that the subtraction cannot wrap below zero.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) continue;
    // For target 22 and widths 16, 20, 24 and 32, kept goes from 16 to 20 to 24 and stays there.
    const bool better = !kept.has_value() || (kept->width < target && width > kept->width) ||
                        (width >= target && width < kept->width);
    if (better) kept = IconImage{ico.substr(offset, size), width};
  }
  return kept;
}
