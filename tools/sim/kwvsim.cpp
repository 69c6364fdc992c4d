// kwvsim: a virtual KWV3R5N84H on a pseudo-terminal. Prints the path of the
// port to open, then one line for every frame it takes, and what the device
// holds at the end.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "device_image.h"
#include "escape.h"
#include "framer.h"
#include "json_text.h"
#include "posix_text.h"
#include "sim_links.h"
#include "terminal_text.h"
#include "uucp_lock.h"

namespace {

constexpr const char* kHelp = R"(Usage: kwvsim [--link PATH] [--count N] [--json] [--timestamps]

A virtual KWV3R5N84H device. Opens a pseudo-terminal and prints the path of
its port end: type that path (or PATH) into "Port COM:" of the window, or
pass it to kwvctl --port. Every frame that arrives is checked (frame type,
reserved bytes, length, start offset, checksum) and printed decoded; bytes
that are no frame are reported (their length and first 64 bytes) and not
applied. At the end (Ctrl+C, or N frames) and on SIGUSR1 it prints what the
device holds.

Options:
  -l, --link PATH    also make PATH a symbolic link to the port (removed at
                     exit); a PATH that another kwvsim serves is refused
  -c, --count N      stop after N good frames
  -j, --json         one JSON object a line instead of text
  -t, --timestamps   put the time of day on every line
  -h, --help         show this text

Example:
  kwvsim --link /tmp/kwvsim &
  kwvctl --port /tmp/kwvsim eeprom
)";

// How long the line must stay quiet for an unfinished frame to be broken off.
constexpr int kPauseMs = 100;

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t imageRequested = 0;

void onStop(int) { stopRequested = 1; }
void onImage(int) { imageRequested = 1; }

struct Options {
  std::optional<std::string> link;
  std::optional<long> count;
  bool json = false;
  bool timestamps = false;
};

int usage(const std::string& message) {
  std::cerr << "kwvsim: " << kwv::escapeControls(message) << "\nTry 'kwvsim --help'.\n";
  return 2;
}

// Returns the exit code when the run ends here.
std::variant<Options, int> parseOptions(int argc, char* argv[]) {
  static const option kOptions[] = {
      {"link", required_argument, nullptr, 'l'}, {"count", required_argument, nullptr, 'c'},
      {"json", no_argument, nullptr, 'j'},       {"timestamps", no_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},       {nullptr, 0, nullptr, 0},
  };
  Options o;
  ::opterr = 0;
  int c;
  while ((c = ::getopt_long(argc, argv, ":l:c:jth", kOptions, nullptr)) != -1) {
    const std::string_view v = ::optarg ? ::optarg : "";
    switch (c) {
      case 'l':
        if (v.empty()) return usage("--link needs a path");
        o.link = v;
        break;
      case 'c': {
        long n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size() || n < 1) {
          return usage("--count takes a whole number from 1 on");
        }
        o.count = n;
        break;
      }
      case 'j':
        o.json = true;
        break;
      case 't':
        o.timestamps = true;
        break;
      case 'h':
        std::cout << kHelp;
        return 0;
      case ':':
        return usage(std::string(argv[::optind - 1]).substr(0, 80) + " needs a value");
      default:
        return usage("unknown option " + std::string(argv[::optind - 1]).substr(0, 80));
    }
  }
  if (::optind < argc)
    return usage("unexpected argument " + std::string(argv[::optind]).substr(0, 80));
  return o;
}

// While this process serves a link, it holds a socket whose abstract name is
// made of the link's folder, by its device and inode, and its name there:
// every spelling of one place (through folders that are links, or bind
// mounts of one folder) is one link. A second kwvsim cannot bind it, and
// the kernel lets it go when the process ends, however it ends. The error
// number when the link cannot be claimed: EADDRINUSE when another kwvsim
// serves it.
int claimLink(const std::string& link) {
  const auto given = std::filesystem::absolute(link).lexically_normal();
  struct stat folder {};
  // A folder that is not there gets no link: its making fails later.
  const std::string absolute = ::stat(given.parent_path().c_str(), &folder) == 0
                                   ? std::to_string(folder.st_dev) + ":" +
                                         std::to_string(folder.st_ino) + "/" +
                                         given.filename().string()
                                   : given.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "kwvsim-link:" + absolute;
  if (name.size() >= sizeof address.sun_path) {
    name = "kwvsim-link#" + std::to_string(std::hash<std::string>{}(absolute));
  }
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) return errno;
  return 0;  // the socket stays open to the end of the process: that is the claim
}

// "14:03:27.512 " (local time), or nothing without --timestamps.
std::string now() {
  const auto t = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()) % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms.count()));
  return buf;
}

// Prints one line (or a text of lines), or a JSON object as a line, with
// the time on each when asked.
class Printer {
 public:
  explicit Printer(const Options& o) : timestamps_(o.timestamps) {}
  void line(std::string_view text) {
    while (!text.empty()) {
      const auto eol = text.find('\n');
      const auto one = text.substr(0, eol);
      if (timestamps_) std::cout << now() << ' ';
      std::cout << one << '\n';
      text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    }
    std::cout.flush();
  }
  // The time, when asked, is the object's first member.
  void object(const kwv::Json& object) {
    kwv::Json line = timestamps_ ? kwv::Json{{"time", now()}} : kwv::Json::object();
    line.insert(object.begin(), object.end());
    std::cout << kwv::jsonLine(line) << std::endl;
  }

 private:
  bool timestamps_;
};

// The master end of a new pseudo-terminal in raw mode, and its port path.
struct Terminal {
  int master = -1;
  int port = -1;  // held open, so the device stays while programs open and close it
  std::string path;
};

// Whether a sender holds the line: our senders hold an flock on it from
// before their first byte until their close.
bool senderHolds(const Terminal& t) {
  struct stat st {};
  return ::fstat(t.port, &st) == 0 && kwv::flockHolder(st.st_dev, st.st_ino).has_value();
}

// Whether a process other than this one has the line open, as fuser finds
// it: a descriptor in /proc that leads to the line. Processes of other
// users whose descriptors this user may not see are not counted (they may
// not open this user's terminal either, but for root and the tty group).
bool openElsewhere(const Terminal& t) {
  struct stat line {};
  if (::fstat(t.port, &line) != 0) return true;  // not known: taken as open
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* p = ::readdir(proc)) {
    const std::string_view pid = p->d_name;
    if (found || pid == self || pid.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const std::string fds = "/proc/" + std::string(pid) + "/fd";
    DIR* open = ::opendir(fds.c_str());
    if (!open) continue;
    while (const dirent* f = ::readdir(open)) {
      struct stat st {};
      if (f->d_name[0] != '.' && ::stat((fds + "/" + f->d_name).c_str(), &st) == 0 &&
          S_ISCHR(st.st_mode) && st.st_rdev == line.st_rdev) {
        found = true;
        break;
      }
    }
    ::closedir(open);  // listings, read only: their close has nothing to report
  }
  ::closedir(proc);
  return found;
}

// Exclusive mode left by a sender that is gone (one killed mid-send never
// cleared it) would keep every later sender out, and is cleared: a sender
// was seen holding the line while the mode was set, holds it no more, and
// no other process has the line open. A mode that another program set, or
// keeps while it has the line open (an flock given up alone keeps it), is
// a holder of the line as any other, and stays, so that the sharing of the
// port shows: this program never clears a mode that a living holder has.
class ExclusiveModeKeeper {
 public:
  void look(const Terminal& t) {
    int exclusive = 0;
    if (::ioctl(t.port, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) {
      senderSet_ = false;
    } else if (senderHolds(t)) {
      senderSet_ = true;
    } else if (senderSet_) {
      if (!openElsewhere(t)) ::ioctl(t.port, TIOCNXCL);  // on our own line: it cannot fail
      senderSet_ = false;
    }
  }

 private:
  bool senderSet_ = false;  // the mode was set while a sender held the line
};

// The last frame is in; its sender still waits for the line to confirm it,
// and a line closed now would hang up under it. Ends once no sender holds
// the line, or after two seconds.
void waitForTheSender(const Terminal& t) {
  for (int i = 0; i < 200 && senderHolds(t); ++i) ::poll(nullptr, 0, 10);  // a pause: cannot fail
}

std::optional<Terminal> openTerminal() {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return std::nullopt;
  t.path = ::ptsname(t.master);
  t.port = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.port < 0) return std::nullopt;
  // Raw 115200 at the port end, on a terminal just made: these cannot fail,
  // and a sender sets its own settings all the same.
  termios tio{};
  ::tcgetattr(t.port, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  ::tcsetattr(t.port, TCSANOW, &tio);
  return t;
}

}  // namespace

int main(int argc, char* argv[]) {
  const auto parsed = parseOptions(argc, argv);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const Options& options = std::get<Options>(parsed);
  if (const int e = options.link ? claimLink(*options.link) : 0; e == EADDRINUSE) {
    std::cerr << "kwvsim: another kwvsim serves " << kwv::escapeControls(*options.link)
              << " already; stop it or choose another --link\n";
    return 1;
  } else if (e != 0) {
    std::cerr << "kwvsim: cannot claim the link " << kwv::escapeControls(*options.link) << ": "
              << kwv::posix::systemText(e) << '\n';
    return 1;
  }

  const auto terminal = openTerminal();
  if (!terminal) {
    std::cerr << "kwvsim: cannot open a pseudo-terminal: " << std::strerror(errno) << '\n';
    return 1;
  }
  if (options.link) {
    std::error_code ec;
    if (std::filesystem::is_symlink(*options.link, ec)) std::filesystem::remove(*options.link, ec);
    std::filesystem::create_symlink(terminal->path, *options.link, ec);
    if (ec) {
      std::cerr << "kwvsim: cannot make the link " << kwv::escapeControls(*options.link) << ": "
                << ec.message() << '\n';
      return 1;
    }
  }

  // The link named where the port lists find it, while this runs.
  std::optional<kwv::SimLinkEntry> entry;
  if (options.link) entry.emplace(*options.link);

  // Handlers of our own for valid signals: sigaction cannot fail.
  struct sigaction stop {};
  stop.sa_handler = onStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGHUP, &stop, nullptr);
  struct sigaction image {};
  image.sa_handler = onImage;
  ::sigaction(SIGUSR1, &image, nullptr);

  Printer print(options);
  const std::string port = options.link.value_or(terminal->path);
  if (options.json) {
    print.object({{"port", port}});
  } else {
    print.line(port);
  }

  kwv::sim::Framer framer;
  kwv::sim::DeviceImage device;
  ExclusiveModeKeeper exclusiveMode;
  long taken = 0;
  const auto report = [&](const std::vector<kwv::sim::FramerEvent>& events) {
    for (const auto& e : events) {
      if (e.kind == kwv::sim::FramerEvent::Kind::Rejected) {
        if (options.json) {
          print.object(kwv::sim::rejectedJson(e));
        } else {
          print.line(kwv::sim::describeRejected(e));
        }
      } else {
        device.apply(e.bytes);
        ++taken;
        if (options.json) {
          print.object(kwv::sim::frameJson(e.bytes));
        } else {
          print.line(kwv::sim::describeFrame(e.bytes));
        }
      }
    }
  };
  const auto printImage = [&] {
    if (options.json) {
      print.object(device.json());
    } else {
      print.line(device.text());
    }
  };

  while (!stopRequested && !(options.count && taken >= *options.count)) {
    if (imageRequested) {
      imageRequested = 0;
      printImage();
    }
    pollfd p{terminal->master, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPauseMs);
    if (ready < 0) continue;  // a signal
    exclusiveMode.look(*terminal);
    if (ready == 0) {
      report(framer.pause());
      continue;
    }
    std::uint8_t buf[4096];
    const auto n = ::read(terminal->master, buf, sizeof buf);
    if (n > 0) report(framer.feed(std::span(buf, static_cast<std::size_t>(n))));
  }
  if (!stopRequested) waitForTheSender(*terminal);
  report(framer.pause());
  printImage();

  if (options.link) {
    std::error_code ec;
    if (std::filesystem::read_symlink(*options.link, ec) == terminal->path) {
      std::filesystem::remove(*options.link, ec);
    }
  }
  return 0;
}
