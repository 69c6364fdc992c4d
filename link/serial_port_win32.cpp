// The serial port on Windows, on the system's communications functions:
// opened with share mode 0 (for this program alone), the line set through
// the port's own DCB with only the fields of the line settings changed,
// small queues and the receive event as the port has always been set, and
// a write bounded by a time-out and flushed before the close.
#include <windows.h>

#include "cp1250.h"
#include "serial_port.h"
#include "win32_text.h"

namespace kwv {
namespace {

OpenError openFailure(DWORD error, std::string path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return {OpenFailure::NoSuchPort, std::move(path), "no such port"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // A serial port another program has open is refused as access denied.
      return {OpenFailure::Busy, std::move(path),
              "busy or not allowed: another program holds it, or this user may not use it (" +
                  win32::systemText(error) + ")"};
    default:
      return {OpenFailure::System, std::move(path), win32::systemText(error)};
  }
}

}  // namespace

std::string systemPortPath(std::string_view name) { return "\\\\.\\" + std::string(name); }

struct SerialPort::Handle {
  HANDLE port = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (port != INVALID_HANDLE_VALUE) ::CloseHandle(port);
  }
};

SerialPort::SerialPort(std::chrono::milliseconds writeBound) : writeBound_(writeBound) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(std::string_view name) {
  close();
  error_ = {};
  // The name is the box's Windows-1250 text, as the ANSI call takes it.
  const std::string path = systemPortPath(name);
  const std::string shown = cp1250::toUtf8(path);
  if (name.empty()) {
    error_ = {OpenFailure::NoSuchPort, {}, "no port named"};
    return false;
  }
  auto h = std::make_unique<Handle>();
  h->port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  if (h->port == INVALID_HANDLE_VALUE) {
    error_ = openFailure(::GetLastError(), shown);
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h->port, &dcb)) {
    error_ = {OpenFailure::NotASerialPort, shown, "not a serial port"};
    return false;
  }
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.fParity = FALSE;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  ::SetCommState(h->port, &dcb);  // a setting the driver refuses does not stop the send
  ::SetupComm(h->port, 8, 8);
  ::SetCommMask(h->port, EV_RXCHAR);
  // The write may take no longer than the bound; reading keeps the port's own.
  COMMTIMEOUTS timeouts{};
  ::GetCommTimeouts(h->port, &timeouts);
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeBound_.count());
  ::SetCommTimeouts(h->port, &timeouts);
  handle_ = std::move(h);
  return true;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
  if (!handle_) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(handle_->port, bytes.data(), static_cast<DWORD>(bytes.size()),
                              &written, nullptr) &&
                  written == bytes.size();
  // The frame has left the port before the close.
  return ::FlushFileBuffers(handle_->port) && ok;
}

void SerialPort::close() { handle_.reset(); }

bool SerialPort::isOpen() const { return handle_ != nullptr; }

}  // namespace kwv
