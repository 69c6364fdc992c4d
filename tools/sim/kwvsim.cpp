// kwvsim: a virtual KWV3R5N84H on a pseudo-terminal. Prints the path of the
// port to open, then one line for every frame it takes, and what the device
// holds at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "device_image.h"
#include "framer.h"

namespace {

constexpr const char* kHelp = R"(Usage: kwvsim [--link PATH] [--count N] [--json]

A virtual KWV3R5N84H device. Opens a pseudo-terminal and prints the path of
its port end: type that path (or PATH) into "Port COM:" of the window, or
pass it to kwvctl --port. Every frame that arrives is checked (frame type,
reserved bytes, length, start offset, checksum) and printed decoded; bytes
that are no frame are reported and not applied. At the end (Ctrl+C, or N
frames) and on SIGUSR1 it prints what the device holds.

Options:
  --link PATH   also make PATH a symbolic link to the port (removed at exit)
  --count N     stop after N good frames
  --json        one JSON object a line instead of text
  --help        show this text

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
};

int usage(const std::string& message) {
  std::cerr << "kwvsim: " << message << "\nTry 'kwvsim --help'.\n";
  return 2;
}

// The master end of a new pseudo-terminal in raw mode, and its port path.
struct Terminal {
  int master = -1;
  int port = -1;  // held open, so the device stays while programs open and close it
  std::string path;
};

std::optional<Terminal> openTerminal() {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return std::nullopt;
  t.path = ::ptsname(t.master);
  t.port = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.port < 0) return std::nullopt;
  termios tio{};
  ::tcgetattr(t.port, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  ::tcsetattr(t.port, TCSANOW, &tio);
  return t;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--link" && i + 1 < argc) {
      options.link = argv[++i];
    } else if (arg == "--count" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      long n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 1) {
        return usage("--count takes a whole number from 1 on");
      }
      options.count = n;
    } else {
      return usage("unknown argument '" + std::string(arg) + "'");
    }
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
      std::cerr << "kwvsim: cannot make the link " << *options.link << ": " << ec.message() << '\n';
      return 1;
    }
  }

  struct sigaction stop {};
  stop.sa_handler = onStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGHUP, &stop, nullptr);
  struct sigaction image {};
  image.sa_handler = onImage;
  ::sigaction(SIGUSR1, &image, nullptr);

  const std::string port = options.link.value_or(terminal->path);
  if (options.json) {
    std::cout << "{\"port\":\"" << port << "\"}" << std::endl;
  } else {
    std::cout << port << std::endl;
  }

  kwv::sim::Framer framer;
  kwv::sim::DeviceImage device;
  long taken = 0;
  const auto report = [&](const std::vector<kwv::sim::FramerEvent>& events) {
    for (const auto& e : events) {
      if (e.kind == kwv::sim::FramerEvent::Kind::Rejected) {
        std::cout << (options.json ? kwv::sim::rejectedJson(e) : kwv::sim::describeRejected(e));
      } else {
        device.apply(e.bytes);
        ++taken;
        std::cout << (options.json ? kwv::sim::frameJson(e.bytes)
                                   : kwv::sim::describeFrame(e.bytes));
      }
      std::cout << std::endl;
    }
  };
  const auto printImage = [&] {
    std::cout << (options.json ? device.json() + "\n" : device.text()) << std::flush;
  };

  while (!stopRequested && !(options.count && taken >= *options.count)) {
    if (imageRequested) {
      imageRequested = 0;
      printImage();
    }
    pollfd p{terminal->master, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPauseMs);
    if (ready < 0) continue;  // a signal
    if (ready == 0) {
      report(framer.pause());
      continue;
    }
    std::uint8_t buf[4096];
    const auto n = ::read(terminal->master, buf, sizeof buf);
    if (n > 0) report(framer.feed(std::span(buf, static_cast<std::size_t>(n))));
  }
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
