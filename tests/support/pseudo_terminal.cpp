/*
 * Opens a pseudo-terminal pair and lets a test act as the far end of a serial port. Bytes the
 * program writes to path_ are read at master_. Settings, exclusive mode, rights and flow are
 * reached through slave_, which is the same terminal the program opens, so what one descriptor
 * changes shows on the other. Reads are bounded by a deadline, and closeMaster ends them for good.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "uucp_lock.h"

namespace kwv::test {

bool sendSettings(const termios& t) {
  // CSIZE is a mask over several bits, so the masked value is compared with CS8 instead of tested
  // for non-zero.
  return cfgetospeed(&t) == B115200 && cfgetispeed(&t) == B115200 && (t.c_cflag & CSIZE) == CS8 &&
         (t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL)) == 0 && (t.c_cflag & CLOCAL) != 0 &&
         (t.c_iflag & (IXON | IXOFF | IXANY | ICRNL)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

PseudoTerminal::PseudoTerminal() {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Only this process holds them: a program the test starts must not keep
  // the other end open after the test closes it.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = ::ttyname(slave_);
}

PseudoTerminal::~PseudoTerminal() {
  closeMaster();
  ::close(slave_);
}

std::vector<std::uint8_t> PseudoTerminal::read(std::size_t count,
                                               std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count && master_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    std::uint8_t chunk[256];
    // Takes no more than was asked for; the rest waits in the terminal for the next read.
    const auto n = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

std::vector<std::uint8_t> PseudoTerminal::readAll(std::chrono::milliseconds quiet) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const auto more = read(4096, quiet);
    // Empty means that a whole `quiet` passed without a byte, or that the master end is closed.
    if (more.empty()) return bytes;
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
}

std::string PseudoTerminal::lockFile() const {
  return std::string(kLockFolder) + "/" + lockFileName(path_);
}

bool PseudoTerminal::lockFileExists() const { return std::filesystem::exists(lockFile()); }

void PseudoTerminal::setExclusive(bool on) {
  if (::ioctl(slave_, on ? TIOCEXCL : TIOCNXCL) != 0) throw std::runtime_error("TIOCEXCL failed");
}

bool PseudoTerminal::exclusive() const {
  int on = 0;
  if (::ioctl(slave_, TIOCGEXCL, &on) != 0) throw std::runtime_error("TIOCGEXCL failed");
  return on != 0;
}

termios PseudoTerminal::settings() const {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) throw std::runtime_error("tcgetattr failed");
  return t;
}

void PseudoTerminal::grant(uid_t owner, gid_t group, mode_t mode) {
  if (::fchown(slave_, owner, group) != 0 || ::fchmod(slave_, mode) != 0) {
    throw std::runtime_error("cannot give the port away");
  }
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Marks the end as gone, so that read() stops at once and the destructor does not close the
  // number again.
  master_ = -1;
}

// Suspends the terminal itself, not just this descriptor, so the program's output is held up too.
void PseudoTerminal::stopOutput() { ::tcflow(slave_, TCOOFF); }

void PseudoTerminal::resumeOutput() { ::tcflow(slave_, TCOON); }

}  // namespace kwv::test
