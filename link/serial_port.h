// The serial port: opened exclusively for one frame, configured to 115200 8N1
// without flow control, written once and closed again. The portable part
// (serial_port.cpp) holds the class, its failures and their words; the
// system's calls live in one file per platform (serial_port_posix.cpp,
// serial_port_win32.cpp) behind serial_port_os.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kwv {

// Drops every character of code 32 or less (blank and control characters)
// from both ends of a port name; everything between stays.
std::string trimPortName(std::string_view name);

// Where a trimmed port name (UTF-8) opens. On Linux a name that starts with
// "/", "./" or "../" is a path, any other name with "/" lies under /dev
// ("serial/by-id/...", "pts/3"), "COMn" is the n-th built-in port
// /dev/ttyS(n-1) unless /dev/COMn exists, and any other name lies in /dev.
// On Windows a name opens as \\.\NAME, so that COM10 and above open too,
// without a closing colon (COM3: is COM3); a name that starts with \\ is a
// device path already (\\.\COM12) and opens as it is.
std::string systemPortPath(std::string_view name);

// Where programs on Linux keep their UUCP lock files.
inline constexpr std::string_view kLockFolder = "/var/lock";

// How a port is used: what the window and kwvctl use, or what a test sets
// (a short bound, to try it without waiting seconds). The tests use the
// system's lock folder, with the lock files of their own pseudo-terminals.
struct PortSetup {
  // How long a write may take, from its first byte until the port reports
  // that the last one has left.
  std::chrono::milliseconds writeBound = std::chrono::seconds(3);
  // Where the UUCP lock files are (Linux).
  std::string lockFolder = std::string(kLockFolder);
};

// Why a port did not open, or why a frame did not go out whole.
enum class PortFailure {
  None,
  // The open.
  NoSuchPort,
  NoRights,
  Busy,
  NotASerialPort,
  OpenFailed,  // any other reason the system gives
  // The write.
  TimedOut,     // the line took no more within the bound
  HungUp,       // the line hung up (the device or the other end went away)
  WriteFailed,  // any other reason the system gives
  Unconfirmed,  // written whole, but the line hung up before the port confirmed it had left
};

// Whether a failure is one of the open.
bool isOpenFailure(PortFailure kind);

struct PortError {
  PortFailure kind = PortFailure::None;
  std::string path;    // what was tried (UTF-8)
  std::string detail;  // the reason in words, e.g. "busy: process 812 (minicom) holds it"
};

// "cannot open /dev/ttyUSB0: permission denied (...)", or
// "/dev/ttyUSB0: the frame did not go out whole: timed out after 3 s".
std::string describe(const PortError& error);

// The same without the port: "permission denied (...)", "the frame did not
// go out whole: timed out after 3 s".
std::string failureDetail(const PortError& error);

// A serial port the system reports.
struct PortInfo {
  std::string name;          // the kernel's name: ttyUSB0, ttyS0, COM3
  std::string path;          // what to open: /dev/ttyUSB0, COM3
  std::string byId;          // a name that stays with the device: /dev/serial/by-id/...
  std::string description;   // product, or the system's friendly name
  std::string manufacturer;  // where known
  std::string serialNumber;  // where known
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
  bool accessible = false;  // whether this user may open it
};

// The serial ports the system reports, sorted by name.
std::vector<PortInfo> availablePorts();

class SerialPort {
 public:
  explicit SerialPort(PortSetup setup = {});
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the port of a trimmed port name (Windows-1250 bytes, as the port
  // box holds it) for this program alone and applies the line settings. A
  // name that is no terminal device, and a port another program holds, are
  // refused. A line setting the driver refuses is passed over. On failure
  // lastError() says why.
  bool open(std::string_view name);

  // Writes all bytes and waits until they have left the port. False when the
  // port took fewer bytes, failed, or did not finish within the bound; then
  // lastError() says why.
  bool write(std::span<const std::uint8_t> bytes);

  // Closes the port, giving up every lock; the line keeps the send's
  // settings. lastError() stays.
  void close();

  // Why the last open or write failed (kind None when it did not).
  const PortError& lastError() const { return error_; }

  // What of the port's sharing the last open could not hold, with the
  // port's path; empty when all of it: "/dev/ttyUSB0: no lock file could
  // be made in /var/lock, so ...".
  const std::string& lastWarning() const { return warning_; }

  struct Handle;  // the platform's open port
  struct HandleCloser {
    void operator()(Handle* handle) const;  // closes it, on the platform's calls
  };

 private:
  PortSetup setup_;
  std::string path_;  // the open port's path, for the write's failures
  std::unique_ptr<Handle, HandleCloser> handle_;
  PortError error_;
  std::string warning_;
};

}  // namespace kwv
