// Texts from outside (file and port names, lock files, process names, what
// a line carried) made safe to print.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

// A UTF-8 text with every control character (C0, DEL and C1) and every byte
// that is no UTF-8 written as \xNN (the character's code, or the byte), so
// that printing it cannot drive a terminal; each character of `alsoEscaped`
// is written after a backslash.
std::string escapeControls(std::string_view utf8, std::string_view alsoEscaped = {});

}  // namespace kwv
