// The buttons' pictures as icons, made from the same XPM images the Linux
// window shows: one source for both front ends.
#pragma once

#include <windows.h>

namespace kwv::win32 {

// An icon of the XPM image (colours "#RRGGBB" and "None"); "None" pixels
// are transparent. The caller destroys it with DestroyIcon.
HICON iconFromXpm(const char* const* xpm);

}  // namespace kwv::win32
