// The serial port: opened exclusively for one frame, configured to 115200 8N1
// without flow control, written once and closed again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QSerialPort;

namespace kwv {

// Drops every character of code 32 or less (blank and control characters)
// from both ends of a port name; everything between stays.
std::string trimPortName(std::string_view name);

// Where a trimmed port name (UTF-8) opens. On Linux a name with "/" is a path,
// "COMn" is the n-th built-in port /dev/ttyS(n-1) unless /dev/COMn exists, and
// any other name lies in /dev. Elsewhere the name is used as it stands.
std::string systemPortPath(std::string_view name);

struct PortInfo {
  std::string name;
  std::string systemLocation;
  std::string description;
  std::string manufacturer;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// The serial ports the system reports.
std::vector<PortInfo> availablePorts();

class SerialPort {
 public:
  explicit SerialPort(std::chrono::milliseconds writeBound = std::chrono::seconds(3));
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens a terminal device for this program alone and applies the line
  // settings. Refuses what is not a terminal device and a port that another
  // program holds. A line setting the driver refuses (DTR and RTS on a
  // pseudo-terminal) is passed over.
  bool open(const std::string& path);

  // Writes all bytes and waits until they have left the port. False when the
  // port took fewer bytes, failed, or did not finish within the bound.
  bool write(std::span<const std::uint8_t> bytes);

  void close();
  bool isOpen() const;

 private:
  std::chrono::milliseconds writeBound_;
  std::unique_ptr<QSerialPort> port_;
  int guard_ = -1;  // a descriptor of our own that holds the exclusive lock
};

}  // namespace kwv
