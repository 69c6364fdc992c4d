// The C library's words for an error number, on Linux.
#pragma once

#include <string>

namespace kwv::posix {

// In the language of the messages (English, or Polish where the system has
// the Polish locale), starting in lower case so that it continues the
// sentence it ends: "cannot save site.kwv: permission denied".
std::string systemText(int error);

}  // namespace kwv::posix
