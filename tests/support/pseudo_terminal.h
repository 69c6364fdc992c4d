// A real pseudo-terminal standing in for a serial port: the program under
// test opens path(), the test reads what arrives at the master end.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_cases.h"

namespace kwv::test {

// Whether line settings are those a send sets: raw 115200 8N1 without
// flow control, the modem lines ignored and no hang-up at the close.
bool sendSettings(const termios& t);

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The device path of the port end, e.g. /dev/pts/3.
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // Reads until `count` bytes have arrived or the time is up.
  std::vector<std::uint8_t> read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // Everything that arrives until the line stays quiet for `quiet`.
  std::vector<std::uint8_t> readAll(
      std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

  // The port's UUCP lock file ("/var/lock/LCK..pts_3"), which the serial
  // port layer holds while the port is open.
  std::string lockFile() const;
  bool lockFileExists() const;

  // Exclusive mode (TIOCEXCL) of the port, as a holder sets it.
  void setExclusive(bool on);
  bool exclusive() const;

  // The port's line settings.
  termios settings() const;

  // Gives the port device to an owner and group with a mode, as udev gives
  // a serial port to root:dialout 0660.
  void grant(uid_t owner, gid_t group, mode_t mode);

  // The other end goes away: writes to the port end fail from now on.
  void closeMaster();

  // The line stops taking output, as a port held up by flow control does,
  // and starts again.
  void stopOutput();
  void resumeOutput();

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the device stays while the program opens and closes it
  std::string path_;
};

}  // namespace kwv::test
