// A port shared with other programs: kwvctl run as a process, as this user
// and (when the tests run as root) as nobody, against pseudo-terminals held
// in each of the ways other programs hold a serial port; the link itself
// where another program acts while the port is open.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "boxes.h"
#include "device_link.h"
#include "frame_cases.h"
#include "memory_panel.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "uucp_lock.h"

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

// Makes a file look as if it was last written a minute ago.
void setTime(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void age(const std::string& path) { setTime(path, ::time(nullptr) - 60); }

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
  const auto staleLock = [](PseudoTerminal& p, User as) {
    EXPECT_EQ(p.lockFileExists(), as == User::Nobody) << "stale: removed where it may be";
  };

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
      // Anything at the lock's name that is no lock file is taken as busy,
      // never followed, waited on or removed.
      {"a symbolic link at the lock's name", true,
       [&](PseudoTerminal& p, TempFolder& t) {
         writeFile((t.path / "target").string(), asciiLock(dead));
         fs::create_symlink(t.path / "target", p.lockFile());
         return p.path();
       },
       [](PseudoTerminal& p, User) {
         EXPECT_TRUE(fs::is_symlink(p.lockFile()));
         EXPECT_TRUE(fs::exists(p.lockFile())) << "its target stays";
       }},
      {"a FIFO at the lock's name", true,
       [](PseudoTerminal& p, TempFolder&) {
         EXPECT_EQ(::mkfifo(p.lockFile().c_str(), 0644), 0);
         return p.path();
       },
       [](PseudoTerminal& p, User) { EXPECT_TRUE(fs::is_fifo(p.lockFile())); }},
      {"a folder at the lock's name", true,
       [](PseudoTerminal& p, TempFolder&) {
         fs::create_directory(p.lockFile());
         return p.path();
       },
       [](PseudoTerminal& p, User) { EXPECT_TRUE(fs::is_directory(p.lockFile())); }},
      {"an empty lock just made", true,
       [](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), "");
         return p.path();
       },
       lockStays("")},
      {"junk just written", true,
       [](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), "\x01\x02junk");
         return p.path();
       },
       lockStays("\x01\x02junk")},
      {"an empty lock a minute old", false,
       [](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), "");
         age(p.lockFile());
         return p.path();
       },
       staleLock},
      // Garbage however it looks: a number beyond any process, which would
      // wrap to this live one, and a time in 2099, which would keep it
      // young until then.
      {"a process number beyond any process", false,
       [&](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), std::to_string(4294967296LL + me) + "\n");
         age(p.lockFile());
         return p.path();
       },
       staleLock},
      {"junk with a time in 2099", false,
       [](PseudoTerminal& p, TempFolder&) {
         writeFile(p.lockFile(), "\x01\x02junk");
         setTime(p.lockFile(), 4070908800);
         return p.path();
       },
       staleLock},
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
      const auto r = test::runProcess(KWVCTL_PATH, {"--port", port, "header.digits"}, as,
                                      {.timeout = std::chrono::seconds(10)});
      EXPECT_FALSE(r.timedOut) << "kwvctl hung";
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

// A device planted at the lock's name is seen for what it is before it is
// opened, and never opened: on a real serial port an open raises its modem
// lines. Whether anything opened it, inotify tells.
TEST(PortSharing, ADeviceAtTheLocksNameIsNeverOpened) {
  PseudoTerminal pty;
  const std::string lock = pty.lockFile();
  if (::mknod(lock.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device can be made here (needs root): " << std::strerror(errno);
  }
  const int probe = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) {
    ::unlink(lock.c_str());
    GTEST_SKIP() << "the lock folder's file system opens no device (nodev)";
  }
  ::close(probe);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(watch, lock.c_str(), IN_OPEN), 0);
  const auto r = test::runProcess(KWVCTL_PATH, {"--port", pty.path(), "header.digits"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("is a device, not a lock file"), std::string::npos) << r.err;
  char event[256];
  EXPECT_LT(::read(watch, event, sizeof event), 0) << "the device was opened";
  ::close(watch);
  ::unlink(lock.c_str());
}

// A stale lock that another program replaces with its own between our look
// and our removal: its lock stays and the port is busy. The removal is held
// at a gate (a shim) while the test plays that other program.
TEST(PortSharing, AStaleLockIsNeverRemovedOnceAnotherProgramHasMadeItsOwn) {
  PseudoTerminal pty;
  TempFolder gate;
  writeFile(pty.lockFile(), asciiLock(deadPid()));
  const std::string lockName = fs::path(pty.lockFile()).filename().string();
  test::ChildProcess kwvctl(
      KWVCTL_PATH, {"--port", pty.path(), "header.digits"}, User::Self,
      {.preload = GATE_UNLINK_SHIM,
       .vars = {{"KWV_GATE_MATCH", lockName}, {"KWV_GATE_DIR", gate.path.string()}}});
  for (int i = 0; i < 1000 && !fs::exists(gate.path / "waiting"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(gate.path / "waiting"));
  // The other program: removes the stale lock if it is still there, makes its own.
  const std::string mine = asciiLock(getpid(), " other");
  std::error_code ec;
  fs::remove(pty.lockFile(), ec);
  const int fd = ::open(pty.lockFile().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, mine.data(), mine.size()), static_cast<ssize_t>(mine.size()));
  ::close(fd);
  writeFile((gate.path / "go").string(), "");

  EXPECT_EQ(kwvctl.wait(), 1);
  EXPECT_EQ(readFile(pty.lockFile()), mine) << "the other program's lock stays";
  EXPECT_EQ(test::hex(pty.readAll(std::chrono::milliseconds(50))), "");
  fs::remove(pty.lockFile(), ec);
}

// Our lock file removed while the port is open (by hand, or by a program
// that took it for stale) and another program's made at its name, which the
// file system may give the inode number ours had: the close leaves that
// lock alone, even one holding our very bytes (a program of the same
// process number in another pid namespace). So it does with our lock file
// into which another program wrote its own.
TEST(PortSharing, ALockMadeInPlaceOfOursWhileThePortIsOpenStays) {
  struct Case {
    const char* what;
    std::string theirs;
    bool inPlace;
  };
  const Case cases[] = {
      {"another program's lock", asciiLock(getppid(), " minicom root"), false},
      {"our very bytes, from another pid namespace", asciiLock(getpid()), false},
      {"written into our file", asciiLock(getppid(), " minicom root"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal pty;
    MemoryPanel panel;
    panel.setBoxText(kPortBox, pty.path());
    bool replaced = false;
    const auto whileOpen = [&] {
      EXPECT_EQ(parseLockFile(readFile(pty.lockFile())).value_or(LockHolder{}).pid, getpid())
          << "ours while the port is open";
      replaced = c.inPlace || std::remove(pty.lockFile().c_str()) == 0;
      writeFile(pty.lockFile(), c.theirs);
    };
    DeviceLink link(panel);
    EXPECT_EQ(link.press(kAutoTestButton, whileOpen), SendOutcome::Sent);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(readFile(pty.lockFile()), c.theirs);
    std::error_code ec;
    fs::remove(pty.lockFile(), ec);
  }
}

// A stale lock that another program removes and replaces with its own while
// we pause between our look and our step, the new one given the old one's
// inode number (as ext4 and tmpfs do at once, or forced: written into the
// same file): what is removed must be what was judged, bytes and all.
TEST(PortSharing, AStaleLockReplacedUnderTheSameInodeNumberIsNotRemoved) {
  for (const bool sameFile : {false, true}) {
    SCOPED_TRACE(sameFile ? "written into the stale file" : "removed and made anew");
    PseudoTerminal pty;
    TempFolder gate;
    writeFile(pty.lockFile(), asciiLock(deadPid()));
    age(pty.lockFile());
    test::ChildProcess kwvctl(
        KWVCTL_PATH, {"--port", pty.path(), "header.digits"}, User::Self,
        {.preload = GATE_UNLINK_SHIM,
         .vars = {{"KWV_GATE_CALL", "rename"},
                  {"KWV_GATE_MATCH", fs::path(pty.lockFile()).filename().string()},
                  {"KWV_GATE_DIR", gate.path.string()}}});
    for (int i = 0; i < 1000 && !fs::exists(gate.path / "waiting"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(gate.path / "waiting"));
    const std::string theirs = asciiLock(getpid(), " other");
    if (!sameFile) fs::remove(pty.lockFile());
    writeFile(pty.lockFile(), theirs);
    writeFile((gate.path / "go").string(), "");

    EXPECT_EQ(kwvctl.wait(), 1);
    EXPECT_EQ(readFile(pty.lockFile()), theirs) << "the other program's lock stays";
    EXPECT_EQ(test::hex(pty.readAll(std::chrono::milliseconds(50))), "");
    fs::remove(pty.lockFile());
  }
}

// The temporary file of a lock's making has a name no one can foresee: a
// folder made beforehand at the name a process number and thread would
// give (here kwvctl's own, through the shell it replaces) keeps no lock
// from being made.
TEST(PortSharing, ANameTakenBeforehandKeepsNoLockFromBeingMade) {
  PseudoTerminal pty;
  const std::string folder(kLockFolder);
  test::ChildProcess kwvctl(
      "/bin/sh",
      {"-c", "mkdir " + folder + "/LTMP.$$.$$ && exec " + std::string(KWVCTL_PATH) + " --port " +
                 pty.path() + " header.digits"},
      User::Self, {.preload = SLOW_DRAIN_SHIM, .vars = {{"KWV_PENDING_MS", "1000"}}});
  EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
  const auto holder = parseLockFile(readFile(pty.lockFile()));
  EXPECT_TRUE(holder && processAlive(holder->pid)) << "a lock while the frame goes out";
  EXPECT_EQ(kwvctl.wait(), 0);
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_directory() && e.path().filename().string().starts_with("LTMP.")) fs::remove(e);
  }
}

// The temporary names of a send's lock file come from a source that never
// waits for the kernel's random pool, which early at boot is not ready yet:
// one draw a name, and a send that goes out at once all the same.
TEST(PortSharing, ALockFileNeverWaitsForTheRandomPool) {
  TempFolder folder;
  const std::string log = (folder.path / "random").string();
  for (const bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "the pool ready" : "the pool not ready yet");
    PseudoTerminal pty;
    const auto r = test::runProcess(
        KWVCTL_PATH, {"--port", pty.path(), "header.digits"}, User::Self,
        {.preload = RANDOM_POOL_SHIM,
         .vars = {{"KWV_RANDOM_LOG", log}, {"KWV_RANDOM_POOL", ready ? "ready" : "unready"}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
    // The lock's temporary name, and the name its release moves it to; no
    // blocking draw among them.
    EXPECT_EQ(readFile(log), ready
                                 ? "nonblocking\nnonblocking\n"
                                 : "nonblocking EAGAIN\ninsecure\nnonblocking EAGAIN\ninsecure\n");
    fs::remove(log);
  }
}

// Where no lock file can be made (here a file size limit of 0, which must
// not end kwvctl by SIGXFSZ), the port is used all the same and kwvctl
// says so.
TEST(PortSharing, APortUsedWithoutALockFileIsToldOf) {
  PseudoTerminal pty;
  const auto r =
      test::runProcess("/bin/sh", {"-c", "ulimit -f 0 && exec " + std::string(KWVCTL_PATH) +
                                             " --port " + pty.path() + " header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::hex(pty.read(12)), kHeaderDigits);
  EXPECT_EQ(r.err, "kwvctl: warning: " + pty.path() + ": no lock file could be made in " +
                       std::string(kLockFolder) +
                       ", so programs that look only for one cannot see that the port is in "
                       "use\n");
  EXPECT_FALSE(pty.lockFileExists());
}

// A port another program holds by flock or exclusive mode is found busy
// before it is opened, as the superuser too: the open itself raises a real
// port's DTR and RTS, so the holder's modem lines stay as it set them. The
// kernel refuses an open in exclusive mode before it reaches the driver. A
// port of ours is opened and has its lines cleared. Where the superuser
// cannot give up the capability that passes exclusive mode, the port is
// opened, but still found busy before anything is changed.
TEST(PortSharing, APortHeldElsewhereIsNeitherOpenedNorTouched) {
  TempFolder folder;
  const std::string log = (folder.path / "modem").string();
  // The recorder where every user may load it: the build folder may be one
  // that only its owner can enter.
  const std::string recorder = (folder.path / "record_modem.so").string();
  fs::copy_file(RECORD_MODEM_SHIM, recorder);
  fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  enum class Hold { None, Flock, Exclusive };
  struct Case {
    const char* what;
    Hold hold;
    const char* recorded;
    bool capabilityKept = false;
  };
  const Case cases[] = {
      {"free", Hold::None, "open\nTIOCMBIC\nTIOCMBIC\n"},
      {"held by flock", Hold::Flock, ""},
      {"held in exclusive mode", Hold::Exclusive, "open refused: EBUSY\n"},
      {"held in exclusive mode, the capability kept", Hold::Exclusive, "open\n", true},
  };
  for (const User as : test::testUsers()) {
    for (const Case& c : cases) {
      const bool superuser = as == User::Self && ::getuid() == 0;
      if (c.capabilityKept && !superuser) continue;  // no capability to keep
      SCOPED_TRACE(std::string(c.what) + ", as " + test::userName(as));
      PseudoTerminal pty;
      grantTo(pty, as);
      const int holder = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (c.hold == Hold::Flock) {
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
      }
      if (c.hold == Hold::Exclusive) pty.setExclusive(true);
      const std::string capset = c.capabilityKept ? std::string(":") + FAIL_CAPSET_SHIM : "";
      const auto r =
          test::runProcess(KWVCTL_PATH, {"--port", pty.path(), "header.digits"}, as,
                           {.preload = recorder + capset,
                            .vars = {{"KWV_MODEM_LOG", log}, {"KWV_MODEM_PORT", pty.path()}}});
      EXPECT_EQ(r.exitCode, c.hold == Hold::None ? 0 : 1) << r.err;
      EXPECT_EQ(readFile(log), c.recorded);
      pty.setExclusive(false);
      ::close(holder);
      fs::remove(log);
    }
  }
}

// The temporary files of a lock's making carry the maker's process number:
// those of processes that are gone are removed, those of living ones stay.
TEST(PortSharing, TemporaryLockFilesOfProcessesGoneAreRemoved) {
  PseudoTerminal pty;
  const std::string folder(kLockFolder);
  const pid_t dead = deadPid();
  const std::vector<std::string> gone = {"LTMP." + std::to_string(dead),
                                         "LTMP." + std::to_string(dead) + ".77"};
  const std::string living = folder + "/LTMP." + std::to_string(getpid()) + ".77";
  for (const auto& name : gone) writeFile(folder + "/" + name, asciiLock(dead));
  writeFile(living, asciiLock(getpid()));
  const auto r = test::runProcess(KWVCTL_PATH, {"--port", pty.path(), "header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(living));
  fs::remove(living);
}

TEST(PortSharing, WhyAPortDidNotOpen) {
  TempFolder folder;
  std::unique_ptr<test::ChildProcess> flockHolder;
  pid_t orphan = 0;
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
      // As a USB adapter pulled out while it opens: a terminal whose other end is gone.
      {"gone",
       [](PseudoTerminal& p) {
         p.closeMaster();
         return p.path();
       },
       ": no such port (kwvctl --list-ports lists the ports there are)"},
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
      // The flock's holder is named from /proc/locks; who set exclusive
      // mode cannot be known (this test has the port open too, but holds neither).
      {"flock of another process",
       [&](PseudoTerminal& p) {
         flockHolder = std::make_unique<test::ChildProcess>(
             "/usr/bin/flock", std::vector<std::string>{p.path(), "sleep", "30"});
         const int mine = ::open(p.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         for (int i = 0; i < 400 && ::flock(mine, LOCK_EX | LOCK_NB) == 0; ++i) {
           ::flock(mine, LOCK_UN);
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         ::close(mine);
         return p.path();
       },
       " (flock) holds it (flock)"},
      // /proc/locks names the process that took the flock, which is gone
      // while its child holds the port: no one is named.
      {"flock of a process gone, its child holding the port",
       [&](PseudoTerminal& p) {
         const auto r = test::runProcess(
             "/usr/bin/flock", {p.path(), "-c", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!"});
         orphan = std::atoi(r.out.c_str());
         return p.path();
       },
       "busy: another program holds it (flock)"},
      {"exclusive mode",
       [](PseudoTerminal& p) {
         p.setExclusive(true);
         return p.path();
       },
       "busy: another program holds it (exclusive mode)"},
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
      flockHolder.reset();
      if (orphan > 0) ::kill(std::exchange(orphan, 0), SIGKILL);
      if (pty.master() >= 0) pty.setExclusive(false);  // a line that is gone has no mode left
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

// A hang-up that whoever started kwvctl ignores (as nohup does) stays
// ignored: the run goes on until a signal it does not ignore.
TEST(PortSharing, AnIgnoredHangUpStaysIgnored) {
  PseudoTerminal pty;
  test::ChildProcess kwvctl(
      "/bin/sh", {"-c", "trap '' HUP && exec " + std::string(KWVCTL_PATH) + " -q --port " +
                            pty.path() + " --repeat 100000 eeprom"});
  const std::size_t frame = 113;
  ASSERT_EQ(pty.read(3 * frame).size(), 3 * frame) << "sending";
  kwvctl.signal(SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pty.read(30 * frame).size(), 30 * frame) << "still sending after SIGHUP";
  kwvctl.signal(SIGTERM);
  pty.readAll(std::chrono::milliseconds(200));
  EXPECT_EQ(kwvctl.wait(), 128 + SIGTERM);
}

TEST(PortSharing, AStopSignalEndsARepeatAfterTheFrameAndLeavesThePortFree) {
  for (const int sig : {SIGINT, SIGTERM}) {
    for (const User as : test::testUsers()) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", as " + test::userName(as));
      PseudoTerminal pty;
      grantTo(pty, as);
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
      EXPECT_TRUE(test::sendSettings(pty.settings())) << "the line keeps the send's settings";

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
