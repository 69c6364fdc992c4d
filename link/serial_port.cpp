#include "serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kwv {
namespace {

#ifndef _WIN32
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// "COMn" in any letter case with n from 1: n, else nothing.
std::optional<int> comNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return std::nullopt;
  if (name[3] == '0') return std::nullopt;
  int n = 0;
  for (const char c : name.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Waits, within the deadline, until the driver's output queue is empty, then
// for the last character to leave the line: close() puts the port's earlier
// settings back at once, and a tail still queued would go out with those.
bool drain(int fd, const QDeadlineTimer& deadline) {
  int pending = 0;
  while (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
  return ::tcdrain(fd) == 0;
}
#endif

}  // namespace

std::string trimPortName(std::string_view name) {
  const auto kept = [](char c) { return static_cast<unsigned char>(c) > 32; };
  std::size_t first = 0;
  std::size_t last = name.size();
  while (first < last && !kept(name[first])) ++first;
  while (last > first && !kept(name[last - 1])) --last;
  return std::string(name.substr(first, last - first));
}

std::string systemPortPath(std::string_view name) {
#ifdef _WIN32
  return std::string(name);
#else
  if (name.find('/') != std::string_view::npos) {
    // Qt reads a name that does not start with "/" or "./" as one in /dev.
    return name.front() == '/' ? std::string(name) : "./" + std::string(name);
  }
  const std::string inDev = "/dev/" + std::string(name);
  if (const auto n = comNumber(name); n && !exists(inDev)) {
    return "/dev/ttyS" + std::to_string(*n - 1);
  }
  return inDev;
#endif
}

std::vector<PortInfo> availablePorts() {
  std::vector<PortInfo> ports;
  for (const auto& info : QSerialPortInfo::availablePorts()) {
    PortInfo p{info.portName().toStdString(),
               info.systemLocation().toStdString(),
               info.description().toStdString(),
               info.manufacturer().toStdString(),
               std::nullopt,
               std::nullopt};
    if (info.hasVendorIdentifier()) p.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) p.productId = info.productIdentifier();
    ports.push_back(std::move(p));
  }
  return ports;
}

SerialPort::SerialPort(std::chrono::milliseconds writeBound) : writeBound_(writeBound) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string& path) {
  close();
  if (path.empty()) return false;
#ifndef _WIN32
  // Before Qt touches the line: the name must be a terminal device, and no
  // other program may hold it. The lock stays on this descriptor until close.
  guard_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (guard_ < 0) return false;
  if (!::isatty(guard_) || ::flock(guard_, LOCK_EX | LOCK_NB) != 0) {
    close();
    return false;
  }
#endif
  port_ = std::make_unique<QSerialPort>();
  port_->setPortName(QString::fromStdString(path));
  port_->setBaudRate(QSerialPort::Baud115200);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  if (!port_->open(QIODevice::ReadWrite)) {
    close();
    return false;
  }
  port_->setDataTerminalReady(false);
  port_->setRequestToSend(false);
  port_->clearError();
  return true;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
  if (!isOpen()) return false;
  const auto size = static_cast<qint64>(bytes.size());
  if (port_->write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
  const QDeadlineTimer deadline(writeBound_.count());
  while (port_->isOpen() && port_->bytesToWrite() > 0 && !deadline.hasExpired()) {
    if (!port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) break;
  }
  if (!port_->isOpen() || port_->bytesToWrite() > 0) return false;
#ifndef _WIN32
  return drain(static_cast<int>(port_->handle()), deadline);
#else
  return true;
#endif
}

void SerialPort::close() {
  if (port_) {
    port_->close();
    port_.reset();
  }
#ifndef _WIN32
  if (guard_ >= 0) {
    ::close(guard_);
    guard_ = -1;
  }
#endif
}

bool SerialPort::isOpen() const { return port_ && port_->isOpen(); }

}  // namespace kwv
