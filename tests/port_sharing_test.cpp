// A port shared with other programs: kwvctl run as a process, as this user
// and (when the tests run as root) as nobody, against pseudo-terminals held
// in each of the ways other programs hold a serial port.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "frame_cases.h"
#include "process.h"
#include "pseudo_terminal.h"

namespace kwv {
namespace {

namespace fs = std::filesystem;
using test::PseudoTerminal;
using test::User;

const std::string kHeaderDigits = "00 02 00 02 00 00 00 07 01 01 00 0E";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A process number that no process has any more.
pid_t deadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

std::string asciiLock(pid_t pid, std::string_view rest = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10d%s\n", static_cast<int>(pid), std::string(rest).c_str());
  return buf;
}

// Lets the user a test runs as open the port.
void grantTo(PseudoTerminal& pty, User as) {
  if (as == User::Nobody) pty.grant(getpwnam("nobody")->pw_uid, getgid(), 0600);
}

// A folder the test may fill and every user may read.
struct TempFolder {
  TempFolder() : path(fs::temp_directory_path() / ("kwv-share-" + std::to_string(getpid()))) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

// One way another program holds the port: `take` before the send, `check`
// after it (the holder's lock and flag untouched), `release` at the end.
struct Holder {
  const char* what;
  bool busy;
  std::function<std::string(PseudoTerminal&, TempFolder&)> take;  // the --port to use
  std::function<void(PseudoTerminal&, User)> check = [](PseudoTerminal&, User) {};
};

TEST(PortSharing, APortHeldByAnotherProgramIsLeftAlone) {
  int flockHolder = -1;
  const auto lockStays = [](std::string content) {
    return [content](PseudoTerminal& pty, User) { EXPECT_EQ(readFile(pty.lockFile()), content); };
  };
  const pid_t me = getpid();
  const std::int32_t binaryPid = me;
  const std::string binary(reinterpret_cast<const char*>(&binaryPid), 4);
  const pid_t dead = deadPid();

  const Holder holders[] = {
      {"nobody", false, [](PseudoTerminal& p, TempFolder&) { return p.path(); }},
      {"UUCP lock, ASCII, live", true,
       [&](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), asciiLock(me));
         return p.path();
       },
       lockStays(asciiLock(me))},
      {"UUCP lock, ASCII with program and user, live", true,
       [&](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), asciiLock(me, " minicom root"));
         return p.path();
       },
       lockStays(asciiLock(me, " minicom root"))},
      {"UUCP lock, binary, live", true,
       [&](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), binary);
         return p.path();
       },
       lockStays(binary)},
      {"UUCP lock of a process that is gone", false,
       [&](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), asciiLock(dead));
         return p.path();
       },
       [&](PseudoTerminal& p, User as) {
         // Its maker may clear it; in the sticky lock folder another user
         // cannot, and goes on without a lock of its own.
         if (as == User::Self) {
           EXPECT_FALSE(p.lockFileExists());
         } else {
           EXPECT_EQ(readFile(p.lockFile()), asciiLock(dead));
         }
       }},
      {"exclusive mode", true,
       [](PseudoTerminal& p, TempFolder&) {
         p.setExclusive(true);
         return p.path();
       },
       [](PseudoTerminal& p, User) { EXPECT_TRUE(p.exclusive()) << "the holder's flag stays"; }},
      {"flock", true,
       [&](PseudoTerminal& p, TempFolder&) {
         flockHolder = ::open(p.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         EXPECT_EQ(::flock(flockHolder, LOCK_EX | LOCK_NB), 0);
         return p.path();
       },
       [&](PseudoTerminal& p, User) {
         const int other = ::open(p.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the holder's flock stays";
         ::close(other);
         ::close(flockHolder);
       }},
      {"UUCP lock under the device's name, port named through a link", true,
       [&](PseudoTerminal& p, TempFolder& t) {
         writeFile(p.lockFile(), asciiLock(me));
         const auto link = t.path / "by-id-link";
         fs::create_symlink(p.path(), link);
         return link.string();
       },
       lockStays(asciiLock(me))},
  };

  for (const User as : test::testUsers()) {
    for (const Holder& h : holders) {
      SCOPED_TRACE(std::string(h.what) + ", as " + test::userName(as));
      PseudoTerminal pty;
      TempFolder folder;
      grantTo(pty, as);
      const std::string port = h.take(pty, folder);
      const auto r = test::runProcess(KWVCTL_PATH, {"--port", port, "header.digits"}, as);
      if (h.busy) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
        EXPECT_EQ(test::hex(pty.readAll(std::chrono::milliseconds(50))), "");
      } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
      }
      h.check(pty, as);
      EXPECT_EQ(pty.exclusive(), std::string(h.what) == "exclusive mode");
      pty.setExclusive(false);
      std::error_code ec;
      fs::remove(pty.lockFile(), ec);
    }
  }
}

TEST(PortSharing, WhyAPortDidNotOpen) {
  TempFolder folder;
  const auto file = folder.path / "not-a-port";
  writeFile(file, "x");
  struct Case {
    const char* what;
    std::function<std::string(PseudoTerminal&)> port;
    std::string reason;
    bool onlyAsNobody = false;
  };
  const Case cases[] = {
      {"missing", [](PseudoTerminal&) { return std::string("/dev/kwv-no-such-port"); },
       "cannot open /dev/kwv-no-such-port: no such port"},
      {"a bare name", [](PseudoTerminal&) { return std::string("kwv-no-such-port"); },
       "cannot open /dev/kwv-no-such-port: no such port"},
      {"no terminal", [](PseudoTerminal&) { return std::string("/dev/null"); },
       "cannot open /dev/null: not a serial port"},
      {"a file", [&](PseudoTerminal&) { return file.string(); },
       "cannot open " + file.string() + ": not a serial port"},
      {"a folder", [&](PseudoTerminal&) { return folder.path.string(); },
       "cannot open " + folder.path.string() + ": not a serial port"},
      {"busy",
       [](PseudoTerminal& p) {
         writeFile(p.lockFile(), asciiLock(getpid(), " minicom root"));
         return p.path();
       },
       "busy: process " + std::to_string(getpid()) + " (minicom) holds it (" + "LOCKFILE)"},
      {"no rights",
       [](PseudoTerminal& p) {
         p.grant(0, getgrnam("dialout")->gr_gid, 0660);
         return p.path();
       },
       "permission denied (it belongs to the group 'dialout', which this user is not in: "
       "sudo usermod -aG dialout $USER, then log in again)",
       true},
  };
  for (const User as : test::testUsers()) {
    for (const Case& c : cases) {
      if (c.onlyAsNobody && as != User::Nobody) continue;
      SCOPED_TRACE(std::string(c.what) + ", as " + test::userName(as));
      PseudoTerminal pty;
      grantTo(pty, as);
      const std::string port = c.port(pty);
      std::string reason = c.reason;
      if (const auto at = reason.find("LOCKFILE"); at != std::string::npos) {
        reason.replace(at, 8, pty.lockFile());
      }
      const auto r = test::runProcess(KWVCTL_PATH, {"--port", port, "eeprom"}, as);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "Nie można otworzyc portu\n");
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      std::error_code ec;
      fs::remove(pty.lockFile(), ec);
    }
  }
}

TEST(PortSharing, WaitTakesThePortOnceItsHolderLetsGo) {
  PseudoTerminal pty;
  const int holder = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  test::ChildProcess kwvctl(KWVCTL_PATH, {"--port", pty.path(), "--wait", "10", "header.digits"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::hex(pty.readAll(std::chrono::milliseconds(10))), "") << "not while held";
  ::close(holder);
  EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
  EXPECT_EQ(kwvctl.wait(), 0);

  const auto r = test::runProcess(
      KWVCTL_PATH, {"--port", pty.path(), "--wait", "0.3", "header.digits"}, User::Self);
  EXPECT_EQ(r.exitCode, 0) << "a free port needs no waiting";
}

TEST(PortSharing, AStopSignalEndsARepeatAfterTheFrameAndLeavesThePortAsItWas) {
  for (const int sig : {SIGINT, SIGTERM}) {
    for (const User as : test::testUsers()) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", as " + test::userName(as));
      PseudoTerminal pty;
      grantTo(pty, as);
      const termios before = pty.settings();
      test::ChildProcess kwvctl(KWVCTL_PATH,
                                {"-q", "--port", pty.path(), "--repeat", "100000", "eeprom"}, as);
      const std::size_t frame = 113;
      ASSERT_EQ(pty.read(3 * frame).size(), 3 * frame) << "sending";
      kwvctl.signal(sig);
      std::vector<std::uint8_t> rest = pty.readAll(std::chrono::milliseconds(200));
      EXPECT_EQ(kwvctl.wait(), 128 + sig);
      EXPECT_EQ(rest.size() % frame, 0u) << "no frame cut short";
      EXPECT_FALSE(pty.lockFileExists());
      EXPECT_FALSE(pty.exclusive());
      const termios after = pty.settings();
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the line's settings are back";

      // The next send, by anyone, finds the port free.
      const User next = test::testUsers().back();
      grantTo(pty, next);
      const auto r = test::runProcess(KWVCTL_PATH, {"--port", pty.path(), "header.digits"}, next);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
    }
  }
}

}  // namespace
}  // namespace kwv
