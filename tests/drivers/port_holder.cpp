// Runs in the guest of the real serial drivers' check: another program that
// holds a port, or a look at a port's line settings.
//
//   port_holder HOW PORT GO-FILE   holds PORT in one way (HOW: lock-file, a
//                                  UUCP lock file with its process number;
//                                  flock; exclusive, TIOCEXCL), sets DTR on
//                                  and RTS off, prints "held", and once
//                                  GO-FILE exists (60 s at most) prints its
//                                  lines as the driver reports them,
//                                  "DTR=1 RTS=0", and ends
//   port_holder settings PORT      prints the line settings of PORT
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "port_holder: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

int settings(const char* port) {
  const int fd = ::open(port, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (fd < 0 || ::tcgetattr(fd, &t) != 0) return fail(port);
  const auto on = [](tcflag_t flags, tcflag_t bit) { return (flags & bit) ? 1 : 0; };
  const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 0;
  const speed_t speed = ::cfgetospeed(&t);
  const bool raw = !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
                   !(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  std::printf(
      "speed=%s bits=%d parity=%d stopbits=%d crtscts=%d ixon=%d ixoff=%d hupcl=%d "
      "clocal=%d cread=%d raw=%d\n",
      speed == B115200 ? "115200" : std::to_string(speed).c_str(), bits, on(t.c_cflag, PARENB),
      on(t.c_cflag, CSTOPB) + 1, on(t.c_cflag, CRTSCTS), on(t.c_iflag, IXON), on(t.c_iflag, IXOFF),
      on(t.c_cflag, HUPCL), on(t.c_cflag, CLOCAL), on(t.c_cflag, CREAD), raw ? 1 : 0);
  ::close(fd);
  return 0;
}

std::string lockFile(std::string_view port) {
  const auto slash = port.rfind('/');
  return "/var/lock/LCK.." + std::string(port.substr(slash + 1));
}

int hold(std::string_view how, const char* port, const char* go) {
  const int fd = ::open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(port);
  if (how == "lock-file") {
    const std::string path = lockFile(port);
    const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock < 0) return fail(path);
    char content[16];
    const int n = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    if (::write(lock, content, static_cast<std::size_t>(n)) != n) return fail(path);
    ::close(lock);
  } else if (how == "flock") {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("flock");
  } else if (how == "exclusive") {
    if (::ioctl(fd, TIOCEXCL) != 0) return fail("TIOCEXCL");
  } else {
    std::fprintf(stderr, "port_holder: no way to hold a port called %s\n",
                 std::string(how).c_str());
    return 2;
  }
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &dtr) != 0 || ::ioctl(fd, TIOCMBIC, &rts) != 0) {
    return fail("TIOCMBIS/TIOCMBIC");
  }
  std::printf("held\n");
  std::fflush(stdout);
  struct stat st {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::stat(go, &st) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) return fail("TIOCMGET");
  std::printf("DTR=%d RTS=%d\n", (lines & TIOCM_DTR) ? 1 : 0, (lines & TIOCM_RTS) ? 1 : 0);
  if (how == "lock-file") ::unlink(lockFile(port).c_str());
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::string_view(argv[1]) == "settings") return settings(argv[2]);
  if (argc == 4) return hold(argv[1], argv[2], argv[3]);
  std::fprintf(stderr, "usage: port_holder HOW PORT GO-FILE | port_holder settings PORT\n");
  return 2;
}
