// Windows' wide texts and error codes as UTF-8, for the Windows parts of
// the port, file and terminal layers.
#pragma once

#include <string>
#include <string_view>

namespace kwv::win32 {

std::string utf8(std::wstring_view text);

// A UTF-8 text as a wide text; a byte that is no part of a UTF-8 character
// becomes U+FFFD.
std::wstring wide(std::string_view utf8);

// The system's own words for an error code (GetLastError), in the language
// of the messages where the system has them, starting in lower case and
// without the closing full stop, so that they continue a sentence.
std::string systemText(unsigned long error);

}  // namespace kwv::win32
