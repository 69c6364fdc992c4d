/*
 * Holds at most one open port and turns its failures into words, leaving the system calls to the
 * os functions. A port is opened, written and closed in that order. The error lasts until the next
 * open or write, the warning until the next open, so both can be read after close.
 */
#include "serial_port.h"

#include "messages.h"
#include "serial_port_os.h"

namespace kwv {

std::string trimPortName(std::string_view name) {
  // The cast keeps characters from 128 up, which would count as negative where char is signed. A
  // name of blanks alone comes out empty, and open refuses it.
  const auto kept = [](char c) { return static_cast<unsigned char>(c) > 32; };
  std::size_t first = 0;
  std::size_t last = name.size();
  while (first < last && !kept(name[first])) ++first;
  while (last > first && !kept(name[last - 1])) --last;
  return std::string(name.substr(first, last - first));
}

bool isOpenFailure(PortFailure kind) {
  switch (kind) {
    case PortFailure::NoSuchPort:
    case PortFailure::NoRights:
    case PortFailure::Busy:
    case PortFailure::NotASerialPort:
    case PortFailure::OpenFailed:
      return true;
    default:
      return false;
  }
}

std::string describe(const PortError& error) {
  const std::string path = error.path.empty() ? std::string(tr("an empty port name")) : error.path;
  if (isOpenFailure(error.kind)) return tr("cannot open %1$s: %2$s", {path, error.detail});
  return path + ": " + failureDetail(error);
}

// Expects a real failure: kind None would fall through to the last message, so callers check for
// it first, as DeviceLink::report does.
std::string failureDetail(const PortError& error) {
  if (isOpenFailure(error.kind)) return error.detail;
  if (error.kind == PortFailure::Unconfirmed) {
    return tr("written, but the line hung up before it was confirmed");
  }
  return tr("the frame did not go out whole: %s", {error.detail});
}

std::string noSuchPort() { return tr("no such port"); }

std::string notASerialPort() { return tr("not a serial port"); }

// Leaves the path alone; SerialPort fills it in after a failed open or write.
void fail(PortError& error, PortFailure kind, std::string detail) {
  error.kind = kind;
  error.detail = std::move(detail);
}

std::string timedOutDetail(std::chrono::milliseconds bound) {
  const auto ms = bound.count();
  // Whole seconds are shown as such: 3000 ms reads as 3 s, but 1500 ms stays in milliseconds.
  return ms % 1000 == 0 ? tr("timed out after %s s", {std::to_string(ms / 1000)})
                        : tr("timed out after %s ms", {std::to_string(ms)});
}

SerialPort::SerialPort(PortSetup setup) : setup_(std::move(setup)) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(std::string_view name) {
  // The old handle goes before the new open, so reopening the same port does not meet this
  // object's own hold on it.
  close();
  error_ = {};
  warning_.clear();
  path_.clear();
  if (name.empty()) {
    error_ = {PortFailure::NoSuchPort, {}, tr("no port named")};
    return false;
  }
  path_ = os::shownPortPath(name);
  handle_.reset(os::openPort(name, setup_, error_, warning_));
  if (!warning_.empty()) warning_ = path_ + ": " + warning_;
  if (!handle_) error_.path = path_;
  return handle_ != nullptr;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
  // Only the error is reset; a warning from open has to outlast a good write to reach the report.
  error_ = {};
  if (!handle_) {
    error_ = {PortFailure::WriteFailed, path_, tr("the port is not open")};
    return false;
  }
  if (os::writePort(*handle_, bytes, setup_, error_)) return true;
  // The handle is kept after a failed write, so closing is left to the caller or the destructor.
  error_.path = path_;
  return false;
}

void SerialPort::close() { handle_.reset(); }

}  // namespace kwv
