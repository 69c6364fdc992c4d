// Built-in serial ports that have no UART behind them. A PC's kernel makes
// ttyS0 to ttyS3 whether or not there is a UART at their addresses; the
// serial core calls an empty one's UART type 0 (unknown). Such a slot opens,
// but every terminal request on it fails: it is no port at all.
#pragma once

#include <sys/types.h>

namespace kwv {

// Whether the character device of this number is an empty UART slot, as
// its "type" in sysfs says.
bool isEmptyUartSlot(dev_t device);

}  // namespace kwv
