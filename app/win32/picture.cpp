/*
 * Turns an XPM image, an array of strings, into a Windows icon. The header string gives the sizes,
 * the colour strings fill a palette, and each pixel looked up there goes into a colour buffer or a
 * mask buffer. These become the two bitmaps that the icon is made from.
 */
#include "picture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kwv::win32 {

HICON iconFromXpm(const char* const* xpm) {
  int width = 0, height = 0, colours = 0, perPixel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || width <= 0 ||
      height <= 0 || perPixel <= 0) {
    throw std::runtime_error("a picture that is no XPM image");
  }
  // Each colour line: the pixel's characters, "c", and "#RRGGBB" or "None".
  std::map<std::string, std::optional<std::uint32_t>> palette;
  for (int i = 1; i <= colours; ++i) {
    const std::string line = xpm[i];
    const std::string key = line.substr(0, static_cast<std::size_t>(perPixel));
    // The search starts behind the key, since '#' may itself be a pixel character: in "# c
    // #FF0000" with one character a pixel it finds index 4, not 0. A line without '#' counts as
    // transparent.
    const std::size_t hash = line.find('#', static_cast<std::size_t>(perPixel));
    palette[key] = hash == std::string::npos
                       ? std::nullopt
                       : std::optional(std::stoul(line.substr(hash + 1, 6), nullptr, 16));
  }

  // The colour as a top-down 32-bit image, black where transparent, and the
  // mask with a set bit where transparent (its rows padded to 16 bits).
  const std::size_t maskRow = static_cast<std::size_t>((width + 15) / 16 * 2);
  std::vector<std::uint32_t> colour(static_cast<std::size_t>(width * height), 0);
  std::vector<std::uint8_t> mask(maskRow * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const char* row = xpm[1 + colours + y];
    for (int x = 0; x < width; ++x) {
      const auto found =
          palette.find(std::string(row + x * perPixel, static_cast<std::size_t>(perPixel)));
      if (found == palette.end()) throw std::runtime_error("a picture with an unknown colour");
      const auto& rgb = found->second;
      if (rgb) {
        colour[static_cast<std::size_t>(y * width + x)] = *rgb;  // 0x00RRGGBB, as BGRA in memory
      } else {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte. The
        // colour stays 0 here, so that the background shows through unchanged.
        mask[static_cast<std::size_t>(y) * maskRow + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run top-down, the order in which the buffer was filled, so
  // one memcpy can copy them all.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colourBitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colourBitmap) throw std::runtime_error("no memory for a picture");
  std::memcpy(bits, colour.data(), colour.size() * sizeof(colour[0]));
  HBITMAP maskBitmap = ::CreateBitmap(width, height, 1, 1, mask.data());

  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colourBitmap;
  icon.hbmMask = maskBitmap;
  // The icon gets its own copies of both bitmaps, so they are deleted before the result is
  // checked, on failure too.
  HICON result = ::CreateIconIndirect(&icon);
  ::DeleteObject(colourBitmap);
  ::DeleteObject(maskBitmap);
  if (!result) throw std::runtime_error("no memory for a picture");
  return result;
}

}  // namespace kwv::win32
