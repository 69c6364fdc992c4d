// What a button's action tells its front end beside the status line, the
// same for the sends and for the file's save and load.
#pragma once

#include <string>

namespace kwv {

struct ActionReport {
  // Why it did not go through, in words with the port or file it tried
  // ("cannot open /dev/ttyUSB0: busy: ..."); empty when it did, or when
  // there was nothing to do (a cancelled dialog).
  std::string failure;
  // A doubt worth telling, with the port or file, after it went through
  // ("/dev/ttyUSB0: no lock file could be made ..."); empty when none.
  std::string warning;
};

}  // namespace kwv
