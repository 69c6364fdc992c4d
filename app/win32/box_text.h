// A box's text as its edit box holds it (UTF-16) and as the actions take it
// (Windows-1250).
#pragma once

#include <string>
#include <string_view>

#include "cp1250.h"
#include "win32_text.h"

namespace kwv::win32 {

// A box text as Windows-1250 bytes: a character the code page cannot hold
// (a pair of surrogates counting as one) becomes "?".
inline std::string toBoxBytes(std::wstring_view text) {
  return cp1250::fromUtf16Lossy({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

inline std::wstring fromBoxBytes(std::string_view bytes) { return wide(cp1250::toUtf8(bytes)); }

}  // namespace kwv::win32
