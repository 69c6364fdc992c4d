// The serial port on Linux, on the system's own calls: a UUCP lock file,
// exclusive mode (TIOCEXCL) and flock() keep other programs out; termios
// sets the line, which keeps those settings after the close.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

#include "cp1250.h"
#include "messages.h"
#include "posix_text.h"
#include "serial_port.h"
#include "serial_port_os.h"
#include "uart_slot_linux.h"
#include "uucp_lock.h"

namespace kwv {
namespace {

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

// SIGINT, SIGTERM and SIGHUP that arrive while the port is open are noted
// and held back; once the port is closed and its locks gone, the earlier
// handling is restored and each noted signal raised again, so that it
// takes effect then. Process-wide, so that a signal that
// lands on another thread is held back too.
class SignalHold {
 public:
  SignalHold() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction hold {};
      hold.sa_handler = note;
      sigemptyset(&hold.sa_mask);
      hold.sa_flags = SA_RESTART;
      installed_[i] = ::sigaction(kSignals[i], nullptr, &earlier_[i]) == 0 &&
                      earlier_[i].sa_handler != SIG_IGN &&
                      ::sigaction(kSignals[i], &hold, nullptr) == 0;
    }
  }
  ~SignalHold() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (!installed_[i]) continue;
      // Both take what the system gave or checked above; they cannot fail.
      ::sigaction(kSignals[i], &earlier_[i], nullptr);
      if (noted_[i]) {
        noted_[i] = 0;
        ::raise(kSignals[i]);
      }
    }
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  static void note(int sig) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (kSignals[i] == sig) noted_[i] = 1;
    }
  }
  static inline volatile sig_atomic_t noted_[3] = {};
  std::array<struct sigaction, 3> earlier_{};
  std::array<bool, 3> installed_{};
};

// "process 812 (minicom)", or "process 812" where its name is not known.
std::string processWords(pid_t pid, const std::string& name) {
  const std::string number = std::to_string(pid);
  return name.empty() ? tr("process %s", {number}) : tr("process %1$s (%2$s)", {number, name});
}

// Who holds an flock on the device, as /proc/locks tells: nothing when no
// one does; "process 812 (minicom)" when the process that took it still
// runs; empty when it does not (a child of it may hold the port). Who set
// exclusive mode, or merely has the port open, cannot be known.
std::optional<std::string> flockHolderOf(const struct stat& device) {
  const auto pid = flockHolder(device.st_dev, device.st_ino);
  if (!pid) return std::nullopt;
  const std::string name = processName(*pid);
  return name.empty() ? std::string() : processWords(*pid, name);
}

// While one of these lives, this thread acts without CAP_SYS_ADMIN, which
// lets the superuser open a port that another program holds in exclusive
// mode. Without it the kernel refuses such an open (EBUSY) before it reaches
// the driver, whose open raises DTR and RTS: the holder's lines stay as
// they are. Only the effective set changes, and only for this thread; the
// capability comes back at the end.
class WithoutExclusiveOverride {
 public:
  WithoutExclusiveOverride() {
    if (::syscall(SYS_capget, &header_, caps_.data()) != 0) return;
    const auto bit = 1u << CAP_SYS_ADMIN;
    if ((caps_[0].effective & bit) == 0) return;
    auto lowered = caps_;
    lowered[0].effective &= ~bit;
    dropped_ = ::syscall(SYS_capset, &header_, lowered.data()) == 0;
  }
  ~WithoutExclusiveOverride() {
    // Raising an effective capability back from the permitted set cannot
    // fail; the open's errno stays for its caller.
    const int code = errno;
    if (dropped_) ::syscall(SYS_capset, &header_, caps_.data());
    errno = code;
  }
  WithoutExclusiveOverride(const WithoutExclusiveOverride&) = delete;
  WithoutExclusiveOverride& operator=(const WithoutExclusiveOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> caps_{};
  bool dropped_ = false;
};

// Whether the device is a pseudo-terminal's port end: output written to it
// is in the other end's input at once, where a flush would reach it.
bool isPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const unsigned major = ::major(st.st_rdev);
  return (major >= 136 && major <= 143) || major == 3;  // Unix 98 and BSD ports
}

// "busy: process 812 (minicom) holds it (flock)": who holds the port, and how.
std::string busyDetail(const std::string& holder, std::string_view how) {
  return holder.empty() ? tr("busy: another program holds it (%s)", {how})
                        : tr("busy: %1$s holds it (%2$s)", {holder, how});
}

bool inGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int n = ::getgroups(count, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// "permission denied", with the way out when the device's group may use it
// and this user is not in that group.
std::string deniedDetail(const std::string& device) {
  struct stat st {};
  const group* g = nullptr;
  if (::stat(device.c_str(), &st) == 0 && (st.st_mode & 0060) == 0060 && !inGroup(st.st_gid)) {
    g = ::getgrgid(st.st_gid);
  }
  if (!g) return tr("permission denied");
  return tr(
      "permission denied (it belongs to the group '%1$s', which this user is not in: sudo "
      "usermod -aG %1$s $USER, then log in again)",
      {g->gr_name});
}

void openFailure(PortError& error, int code, const std::string& path) {
  switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:  // a terminal whose hardware or other end is gone: an adapter pulled out
      return fail(error, PortFailure::NoSuchPort, noSuchPort());
    case EACCES:
    case EPERM:
      return fail(error, PortFailure::NoRights, deniedDetail(path));
    case EBUSY:
      return fail(error, PortFailure::Busy, busyDetail({}, "exclusive mode"));
    default:
      return fail(error, PortFailure::OpenFailed, posix::systemText(code));
  }
}

// A write, poll or drain that failed with `code`: a line gone away (a
// pseudo-terminal's other end closed, a USB adapter pulled) is a hang-up.
bool writeFailure(PortError& error, int code) {
  if (code == EIO || code == ENXIO || code == ENODEV) {
    fail(error, PortFailure::HungUp, tr("the line hung up (%s)", {posix::systemText(code)}));
  } else {
    fail(error, PortFailure::WriteFailed, posix::systemText(code));
  }
  return false;
}

void clearModemLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);  // a pseudo-terminal has none: passed over
}

// Raw 115200 8N1: the receiver on, modem lines ignored, no flow control of
// any kind, and no hang-up at the close.
termios lineSettings(termios t) {
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // On a structure of ours with a speed every Linux knows: they cannot fail.
  ::cfsetispeed(&t, B115200);
  ::cfsetospeed(&t, B115200);
  return t;
}

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

std::string systemPortPath(std::string_view name) {
  if (name.starts_with("/") || name.starts_with("./") || name.starts_with("../")) {
    return std::string(name);
  }
  const std::string inDev = "/dev/" + std::string(name);
  if (name.find('/') != std::string_view::npos) return inDev;
  if (const auto n = comNumber(name); n && !exists(inDev)) {
    return "/dev/ttyS" + std::to_string(*n - 1);
  }
  return inDev;
}

bool isEmptyUartSlot(dev_t device) {
  std::ifstream type("/sys/dev/char/" + std::to_string(::major(device)) + ":" +
                     std::to_string(::minor(device)) + "/type");
  std::string value;
  return std::getline(type, value) && value == "0";
}

struct SerialPort::Handle {
  explicit Handle(const std::string& lockFolder) : lock(lockFolder) {}
  SignalHold signals;  // first made, last gone: held from before the open to after the close
  UucpLock lock;
  int fd = -1;
  bool exclusiveIsOurs = false;
  bool flushOnClose = false;

  // The line keeps the settings of the send: a speed changed back while a
  // USB adapter still shifts out the frame's tail would garble it, and every
  // program sets its own settings when it opens.
  ~Handle() {
    if (fd < 0) return;
    // Each is the best the close can do; a line that refuses one is closed all the same.
    if (flushOnClose) ::tcflush(fd, TCOFLUSH);  // this send's bytes would hold up the close
    if (exclusiveIsOurs) ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // nothing of ours is lost by a failed close: the write was checked
  }
};

void SerialPort::HandleCloser::operator()(Handle* handle) const { delete handle; }

namespace os {

std::string shownPortPath(std::string_view name) { return systemPortPath(cp1250::toUtf8(name)); }

SerialPort::Handle* openPort(std::string_view name, const PortSetup& setup, PortError& error,
                             std::string& warning) {
  const std::string path = shownPortPath(name);
  auto h = std::make_unique<SerialPort::Handle>(setup.lockFolder);

  // The port is known by its real path: a link and the device it names are one port.
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) {
    openFailure(error, errno, path);
    return nullptr;
  }
  const std::string device = real;
  struct stat st {};
  if (::stat(real, &st) == 0 && !S_ISCHR(st.st_mode)) {
    fail(error, PortFailure::NotASerialPort, notASerialPort());
    return nullptr;
  }
  if (isEmptyUartSlot(st.st_rdev)) {
    fail(error, PortFailure::NoSuchPort, noSuchPort());
    return nullptr;
  }

  LockHolder holder;
  const auto locked = h->lock.acquire(device, holder);
  if (locked == UucpLock::Result::Busy) {
    const std::string who =
        holder.pid == 0 ? std::string() : processWords(holder.pid, holder.program);
    const std::string lockFile = setup.lockFolder + "/" + lockFileName(device);
    fail(error, PortFailure::Busy,
         busyDetail(who, holder.note.empty() ? lockFile : lockFile + " " + holder.note));
    return nullptr;
  }

  // The open itself raises DTR and RTS, so a holder known beforehand is
  // never opened: one that took an flock, and one in exclusive mode, which
  // the kernel then refuses us even as the superuser.
  if (const auto flocker = flockHolderOf(st)) {
    fail(error, PortFailure::Busy, busyDetail(*flocker, "flock"));
    return nullptr;
  }
  {
    const WithoutExclusiveOverride asAnyUser;
    h->fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (h->fd < 0) {
    openFailure(error, errno, path);
    return nullptr;
  }
  termios current{};
  if (::tcgetattr(h->fd, &current) != 0) {
    // A terminal answers EIO once its hardware is gone (an adapter pulled
    // out as it opened); anything else answers ENOTTY.
    fail(error, errno == EIO ? PortFailure::NoSuchPort : PortFailure::NotASerialPort,
         errno == EIO ? noSuchPort() : notASerialPort());
    return nullptr;
  }
  // Exclusive mode or an flock that another holder set in the meantime, or
  // that could not be seen before the open, keeps us out all the same; we
  // never clear a mode we did not set.
  int exclusive = 0;
  if (::ioctl(h->fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    fail(error, PortFailure::Busy, busyDetail({}, "exclusive mode"));
    return nullptr;
  }
  if (::flock(h->fd, LOCK_EX | LOCK_NB) != 0) {
    fail(error, PortFailure::Busy, busyDetail(flockHolderOf(st).value_or(""), "flock"));
    return nullptr;
  }
  h->exclusiveIsOurs = ::ioctl(h->fd, TIOCEXCL) == 0;
  if (locked == UucpLock::Result::Unlockable) {
    warning =
        tr("no lock file could be made in %s, so programs that look only for one cannot see that "
           "the port is in use",
           {setup.lockFolder});
  }

  // The port is ours now, and only now are its lines touched: those of a
  // port another program holds stay as that program set them.
  clearModemLines(h->fd);
  const termios wanted = lineSettings(current);
  ::tcsetattr(h->fd, TCSANOW, &wanted);  // a setting the driver refuses does not stop the send
  clearModemLines(h->fd);                // a speed set from 0 raises them again
  return h.release();
}

bool writePort(SerialPort::Handle& port, std::span<const std::uint8_t> bytes,
               const PortSetup& setup, PortError& error) {
  const int fd = port.fd;
  const auto deadline = Clock::now() + setup.writeBound;
  const auto timedOut = [&] {
    fail(error, PortFailure::TimedOut, timedOutDetail(setup.writeBound));
    return false;
  };
  // Should this send fail, what it leaves in the driver's queue is its own
  // (every earlier send waited for the queue to empty) and is flushed at
  // the close. Not so on a pseudo-terminal, where the flush would reach the
  // other end's input and discard earlier frames not yet read there.
  port.flushOnClose = !isPseudoTerminal(fd);
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return writeFailure(error, errno);
    pollfd p{fd, POLLOUT, 0};
    const int left = millisecondsLeft(deadline);
    if (left == 0) return timedOut();
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) return writeFailure(error, errno);
    if (p.revents & POLLHUP) return writeFailure(error, EIO);
    if (p.revents & (POLLERR | POLLNVAL)) {
      fail(error, PortFailure::WriteFailed, tr("the port reported an error"));
      return false;
    }
  }
  // Every byte is the driver's now: its queue empties, then the last
  // character leaves the line, before the close. A line that hangs up now
  // has taken the whole frame, which may or may not have arrived.
  int pending = 0;
  while (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
    if (millisecondsLeft(deadline) == 0) return timedOut();
    ::poll(nullptr, 0, 1);  // a pause of 1 ms; it cannot fail
  }
  if (::tcdrain(fd) != 0) {
    const int code = errno;
    writeFailure(error, code);
    if (error.kind == PortFailure::HungUp) error.kind = PortFailure::Unconfirmed;
    return false;
  }
  port.flushOnClose = false;
  return true;
}

}  // namespace os
}  // namespace kwv
