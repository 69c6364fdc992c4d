// The serial port on Windows, on the system's communications functions:
// opened with share mode 0 (for this program alone), the line set through
// the port's own DCB with only the fields of the line settings changed,
// small queues and the receive event as the port has always been set, and
// a write bounded by a time-out that must be in force, flushed before the close.
#include <windows.h>

#include "cp1250.h"
#include "messages.h"
#include "serial_port.h"
#include "serial_port_os.h"
#include "win32_text.h"

namespace kwv {
namespace {

void openFailure(PortError& error, DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return fail(error, PortFailure::NoSuchPort, noSuchPort());
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // A serial port another program has open is refused as access denied.
      return fail(error, PortFailure::Busy,
                  tr("busy or not allowed: another program holds it, or this user may not use it "
                     "(%s)",
                     {win32::systemText(code)}));
    default:
      return fail(error, PortFailure::OpenFailed, win32::systemText(code));
  }
}

}  // namespace

std::string systemPortPath(std::string_view name) {
  if (name.starts_with("\\\\")) return std::string(name);  // a device path already
  if (name.ends_with(':')) name.remove_suffix(1);          // COM3: as COM3
  return "\\\\.\\" + std::string(name);
}

struct SerialPort::Handle {
  HANDLE port = INVALID_HANDLE_VALUE;
  ~Handle() {
    // Nothing of ours is lost by a failed close: the write was checked.
    if (port != INVALID_HANDLE_VALUE) ::CloseHandle(port);
  }
};

void SerialPort::HandleCloser::operator()(Handle* handle) const { delete handle; }

namespace os {

std::string shownPortPath(std::string_view name) { return cp1250::toUtf8(systemPortPath(name)); }

SerialPort::Handle* openPort(std::string_view name, const PortSetup& setup, PortError& error,
                             std::string& /*warning*/) {
  // Share mode 0 keeps every other program out: nothing of the sharing to warn of.
  // The name is the box's Windows-1250 text, as the ANSI call takes it.
  const std::string path = systemPortPath(name);
  auto h = std::make_unique<SerialPort::Handle>();
  h->port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  if (h->port == INVALID_HANDLE_VALUE) {
    openFailure(error, ::GetLastError());
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h->port, &dcb)) {
    fail(error, PortFailure::NotASerialPort, notASerialPort());
    return nullptr;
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
  ::SetCommState(h->port, &dcb);      // a setting the driver refuses does not stop the send
  ::SetupComm(h->port, 8, 8);         // queue sizes are a hint the driver may pass over
  ::SetCommMask(h->port, EV_RXCHAR);  // as the port has always been set; nothing waits on it
  // The write may take no longer than the bound, or there is no send: a
  // port that does not take the time-out could hold the window for good.
  // Reading keeps the port's own.
  COMMTIMEOUTS timeouts{};
  COMMTIMEOUTS inForce{};
  const DWORD bound = static_cast<DWORD>(setup.writeBound.count());
  bool set = ::GetCommTimeouts(h->port, &timeouts) != 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = bound;
  set = set && ::SetCommTimeouts(h->port, &timeouts) && ::GetCommTimeouts(h->port, &inForce) &&
        inForce.WriteTotalTimeoutMultiplier == 0 && inForce.WriteTotalTimeoutConstant == bound;
  if (!set) {
    fail(error, PortFailure::OpenFailed,
         tr("the port takes no write time-out (%s)", {win32::systemText(::GetLastError())}));
    return nullptr;
  }
  return h.release();
}

bool writePort(SerialPort::Handle& port, std::span<const std::uint8_t> bytes,
               const PortSetup& setup, PortError& error) {
  DWORD written = 0;
  if (!::WriteFile(port.port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    fail(error, PortFailure::WriteFailed, win32::systemText(::GetLastError()));
    return false;
  }
  if (written != bytes.size()) {
    fail(error, PortFailure::TimedOut, timedOutDetail(setup.writeBound));
    return false;
  }
  // The frame leaves the port before the close. The driver has taken every
  // byte within the bound; some virtual COM drivers refuse the flush, which
  // makes the whole write no failed send.
  ::FlushFileBuffers(port.port);
  return true;
}

}  // namespace os
}  // namespace kwv
