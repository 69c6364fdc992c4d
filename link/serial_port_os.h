// The serial port's platform part: the system's calls and their reasons,
// one file a platform (serial_port_posix.cpp, serial_port_win32.cpp). What
// both share (the class, the checks before and after, the words for the
// failures) is in serial_port.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "serial_port.h"

namespace kwv::os {

// The path a port name opens, in UTF-8, as the messages show it.
std::string shownPortPath(std::string_view name);

// Opens the port of a non-empty name for this program alone and sets its
// line. Nothing, with the kind and detail of `error`, when it does not open;
// `warning` says what of the port's sharing could not be held when it did.
SerialPort::Handle* openPort(std::string_view name, const PortSetup& setup, PortError& error,
                             std::string& warning);

// Writes all of `bytes` and waits, within setup.writeBound, until they have
// left the port. False, with the kind and detail of `error`, when not.
bool writePort(SerialPort::Handle& port, std::span<const std::uint8_t> bytes,
               const PortSetup& setup, PortError& error);

}  // namespace kwv::os

namespace kwv {

// A failure of the open or the write, its kind and words; the path is
// added by the class.
void fail(PortError& error, PortFailure kind, std::string detail);

// Words both platforms use, in the language of the messages.
std::string noSuchPort();
std::string notASerialPort();

// "timed out after 3 s", "timed out after 250 ms".
std::string timedOutDetail(std::chrono::milliseconds bound);

}  // namespace kwv
