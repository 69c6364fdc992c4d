// The C library's words for an error number, on Linux.
#pragma once

#include <string>

namespace kwv::posix {

// In English whatever the locale (the rest of every message is English),
// starting in lower case so that it continues the sentence it ends:
// "cannot save site.kwv: permission denied".
std::string systemText(int error);

}  // namespace kwv::posix
