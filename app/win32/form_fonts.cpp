// The Win32 window's fonts, and the ink a font puts down.
#include "form.h"

#include <map>
#include <string>

#include "control_id.h"
#include "win32_text.h"

namespace kwv::win32 {
namespace {

int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen) {
  *reinterpret_cast<bool*>(seen) = true;
  return 0;
}

bool fontInstalled(const std::wstring& family) {
  // Asked once a family: the fonts are made anew at each change of DPI.
  static std::map<std::wstring, bool> known;
  if (const auto it = known.find(family); it != known.end()) return it->second;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, fontFound, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  known.emplace(family, found);
  return found;
}

// A font by its character height at 96 dpi, scaled to the screen; its
// stand-in where the Windows font is missing. The character set asked for
// is the Central European one or the default (that of the system's code
// page), never the Western one, whose bitmap fonts lack the Polish letters.
HFONT makeFont(const Typeface& typeface, unsigned dpi) {
  LOGFONTW f{};
  f.lfHeight = -::MulDiv(typeface.pixelSize, static_cast<int>(dpi), kDesignDpi);
  // The width is rounded down: a run of characters is then never wider than
  // at 96 dpi scaled, so a box sized for it still shows it whole.
  f.lfWidth = typeface.advance * static_cast<int>(dpi) / static_cast<int>(kDesignDpi);
  f.lfWeight = typeface.bold ? FW_BOLD : FW_NORMAL;
  f.lfCharSet = typeface.centralEuropean ? EASTEUROPE_CHARSET : DEFAULT_CHARSET;
  const std::wstring family = wide(typeface.family);
  const std::wstring face = fontInstalled(family) ? family : wide(typeface.fallback);
  face.copy(f.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&f);
}

// Whether a bold font draws a character heavier than the same face at
// normal weight, by the ink each puts down. The boxes' stand-in, hinted to
// whole pixels, draws the arrows' ">" at 15 pixels as thin in bold as in
// regular.
bool drawnBold(HDC dc, HFONT bold, Typeface typeface, unsigned dpi, wchar_t ch) {
  typeface.bold = false;
  HFONT regular = makeFont(typeface, dpi);
  // Each drawn black on white in a picture of the size a character takes.
  const int size = 2 * ::MulDiv(typeface.pixelSize, static_cast<int>(dpi), kDesignDpi);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC picture = ::CreateCompatibleDC(dc);
  const auto drawn = [&](HFONT font) -> long {
    void* bits = nullptr;
    HBITMAP surface = ::CreateDIBSection(picture, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    long ink = 0;
    if (!surface || !bits) return ink;
    HGDIOBJ oldSurface = ::SelectObject(picture, surface);
    HGDIOBJ oldFont = ::SelectObject(picture, font);
    const RECT all{0, 0, size, size};
    ::FillRect(picture, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(picture, RGB(0, 0, 0));
    ::SetBkMode(picture, TRANSPARENT);
    ::TextOutW(picture, 0, 0, &ch, 1);
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int i = 0; i < size * size; ++i) ink += 255 - static_cast<long>(pixels[i] & 0xFF);
    ::SelectObject(picture, oldFont);
    ::SelectObject(picture, oldSurface);
    ::DeleteObject(surface);
    return ink;
  };
  const bool heavier = 4 * drawn(bold) >= 5 * drawn(regular);
  ::DeleteDC(picture);
  ::DeleteObject(regular);
  return heavier;
}

}  // namespace

void TForm1::makeFonts() {
  windowFont_ = makeFont(kWindowFont, dpi_);
  boxFont_ = makeFont(kBoxFont, dpi_);
  arrowFont_ = makeFont(buttonFont(ControlKind::ArrowButton), dpi_);
  largeFont_ = makeFont(buttonFont(ControlKind::AutoTestButton), dpi_);
  HDC dc = ::GetDC(window_);
  overstrikeArrows_ = !drawnBold(dc, arrowFont_, buttonFont(ControlKind::ArrowButton), dpi_, L'>');
  ::ReleaseDC(window_, dc);
}

void TForm1::deleteFonts() {
  for (HFONT f : {windowFont_, boxFont_, arrowFont_, largeFont_}) {
    if (f) ::DeleteObject(f);
  }
}

HFONT TForm1::fontOf(ControlKind kind) const {
  switch (kind) {
    case ControlKind::Edit:
      return boxFont_;
    case ControlKind::Label:
    case ControlKind::StatusLine:
    case ControlKind::PictureButton:
      return windowFont_;
    case ControlKind::ArrowButton:
      return arrowFont_;
    default:
      return largeFont_;
  }
}

}  // namespace kwv::win32
