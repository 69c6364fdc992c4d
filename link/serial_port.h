// The serial port: opened exclusively for one frame, configured to 115200 8N1
// without flow control, written once and closed again (on Linux with its
// earlier settings put back). The platform part lives in one file per
// platform (serial_port_posix.cpp, serial_port_win32.cpp) behind this
// interface.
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
// On Windows every name opens as \\.\NAME, so that COM10 and above open too.
std::string systemPortPath(std::string_view name);

// Why a port did not open.
enum class OpenFailure { None, NoSuchPort, NoRights, Busy, NotASerialPort, System };

struct OpenError {
  OpenFailure kind = OpenFailure::None;
  std::string path;    // what was tried (UTF-8)
  std::string detail;  // the reason in words, e.g. "busy: held by process 812 (minicom)"
};

// "cannot open /dev/ttyUSB0: permission denied (...)"
std::string describe(const OpenError& error);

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
  explicit SerialPort(std::chrono::milliseconds writeBound = std::chrono::seconds(3));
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
  // port took fewer bytes, failed, or did not finish within the bound.
  bool write(std::span<const std::uint8_t> bytes);

  // Closes the port, giving up every lock (on Linux after putting the
  // line's earlier settings back).
  void close();
  bool isOpen() const;

  const OpenError& lastError() const { return error_; }

  struct Handle;  // the platform's open port

 private:
  std::chrono::milliseconds writeBound_;
  std::unique_ptr<Handle> handle_;
  OpenError error_;
};

}  // namespace kwv
