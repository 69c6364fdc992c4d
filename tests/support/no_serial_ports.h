// The window tests run where none of the machine's built-in serial ports
// can be reached. The window starts with "COM1" in its port box, which is
// /dev/ttyS0 here: a test whose typed port name got lost would otherwise
// send to a real port.
#pragma once

#include <string>

namespace kwv::test {

// Moves this process, and every program it starts from now on, into a mount
// namespace of its own in which /dev/null is bound over each /dev/ttyS*.
// As root the namespace is made directly; otherwise inside a user
// namespace that maps this user to itself, so the tests keep their rights.
// Must be called while the process has one thread. Empty on success, else
// why it could not be done (nothing may then be sent).
std::string hideSerialPorts();

}  // namespace kwv::test
