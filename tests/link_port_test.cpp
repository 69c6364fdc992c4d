// Sends through the real port layer to a pseudo-terminal, bytes compared at
// the other end.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "boxes.h"
#include "commands.h"
#include "device_link.h"
#include "frame_cases.h"
#include "memory_panel.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "serial_port.h"
#include "uucp_lock.h"
#include "window_layout.h"

namespace kwv {
namespace {

using test::hex;
using test::PseudoTerminal;

// Remembers which boxes an action read.
class RecordingPanel : public MemoryPanel {
 public:
  // The name is noted before the base class answers, so `reads` keeps the order of the calls,
  // repeats included.
  std::string boxText(std::string_view control) const override {
    reads.emplace_back(control);
    return MemoryPanel::boxText(control);
  }
  // Mutable because boxText is const in the interface it overrides.
  mutable std::vector<std::string> reads;
};

// The link refers to the panel, so the panel is declared first and outlives it. The constructor
// body fills in the port name after the link exists, which works because the link looks the name
// up at each press.
class PortTest : public testing::Test {
 protected:
  PortTest() { panel.setBoxText(kPortBox, pty.path()); }

  // The frame that arrives for one press, and nothing after it.
  std::string arrived(std::size_t length) {
    // Bytes that still come within 20 ms are appended to the result, so a frame sent twice or
    // followed by stray bytes fails the comparison instead of going unnoticed.
    auto bytes = pty.read(length);
    const auto extra = pty.readAll(std::chrono::milliseconds(20));
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return hex(bytes);
  }

  PseudoTerminal pty;
  RecordingPanel panel;
  DeviceLink link{panel};
};

TEST_F(PortTest, EverySendingButtonDeliversItsFrame) {
  for (const auto& [button, expected] : test::startTextFrames()) {
    // Cleared for each button so that front() below is the first read of this press.
    panel.reads.clear();
    ASSERT_EQ(link.press(button), SendOutcome::Sent) << buttonName(button);
    // The hex text of n bytes has 3n - 1 characters, blanks included, so 35 characters stand for
    // 12 bytes.
    EXPECT_EQ(arrived((expected.size() + 1) / 3), expected) << buttonName(button);
    EXPECT_EQ(panel.reads.front(), kPortBox) << "the port is opened before any box is read";
  }
}

TEST_F(PortTest, BytesThatATerminalWouldTranslateArriveUnchanged) {
  // The pseudo-terminal starts in cooked mode: without a raw line, LF would
  // arrive as CR LF and XON/XOFF could be swallowed.
  panel.setBoxText("Edit3", "\x0A\x0D\x11\x13\x03\x7F\xFF");
  // Address 0x11 puts XON in the very first byte too. The name adds the usual interrupt and erase
  // characters, 0x03 and 0x7F, which a cooked line would act on.
  panel.setBoxText(kAddressBox, "$11");
  ASSERT_EQ(link.press(2), SendOutcome::Sent);
  EXPECT_EQ(arrived(22), "11 02 00 0C 00 00 00 25 0A 0D 11 13 03 7F FF 20 20 20 20 20 02 A1");
}

TEST_F(PortTest, LineSettingsWhileThePortIsOpen) {
  // An ASSERT that fails inside the lambda leaves only the lambda. The flag shows that the
  // callback was called and ran to its end.
  bool checked = false;
  // The link runs this callback after opening the port and before writing. The settings are read
  // through the master, which on Linux reports those of the terminal end.
  const auto whileOpen = [&] {
    termios t{};
    ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no hardware flow control. With HUPCL clear, closing the port
    // does not drop the modem control lines.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD))
        << "the modem lines ignored, the receiver on";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_TRUE(pty.lockFileExists());
    checked = true;
  };
  ASSERT_EQ(link.press(20, whileOpen), SendOutcome::Sent);
  EXPECT_TRUE(checked);
  // The lock file lasts no longer than the open port: it was there in the callback and must be
  // gone when press returns.
  EXPECT_FALSE(pty.lockFileExists());
}

TEST_F(PortTest, NameIsTrimmedOfBlanksAndControlCharacters) {
  // Tab, 0x01, CR and LF are trimmed along with blanks, but only at the two ends.
  panel.setBoxText(kPortBox, "  \t\x01" + pty.path() + " \r\n");
  ASSERT_EQ(link.press(20), SendOutcome::Sent);
  EXPECT_EQ(arrived(12), "00 02 00 02 00 00 00 07 01 01 00 0E");
}

TEST_F(PortTest, TwoSendsInARowBothGoOutAndThePortIsFreeAfterEach) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(link.press(23), SendOutcome::Sent);
    EXPECT_EQ(arrived(16), "00 02 00 06 00 00 00 01 01 02 23 04 25 06 00 5F");
    // flock conflicts between separate opens even within one process, so this second descriptor
    // stands in for another program and would be refused if the link still held its lock.
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "another program can take the port";
    ::close(other);
  }
}

TEST_F(PortTest, PortHeldByAnotherProgramFailsUntilReleased) {
  const int holder = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // The lock belongs to this open of the port, and closing the descriptor further down releases
  // it.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(link.press(kAutoTestButton), SendOutcome::PortNotOpened);
  EXPECT_EQ(hex(pty.readAll(std::chrono::milliseconds(50))), "");
  ::close(holder);
  // The failed Auto Test drew nothing: the next one sends the first digits.
  ASSERT_EQ(link.press(kAutoTestButton), SendOutcome::Sent);
  EXPECT_EQ(arrived(13), "00 02 00 03 00 00 00 18 06 00 02 00 26");
}

TEST_F(PortTest, OtherEndGoneBetweenOpenAndWrite) {
  // The callback removes the other end once the port is open, so the result is NotSent and not
  // PortNotOpened.
  EXPECT_EQ(link.press(kConfigurationButton, [&] { pty.closeMaster(); }), SendOutcome::NotSent);

  // The same link must work on another port straight away: a failed send may leave nothing behind
  // that blocks the next.
  PseudoTerminal good;
  panel.setBoxText(kPortBox, good.path());
  ASSERT_EQ(link.press(20), SendOutcome::Sent);
  EXPECT_EQ(hex(good.read(12)), "00 02 00 02 00 00 00 07 01 01 00 0E");
}

TEST_F(PortTest, ALineThatTakesNothingFailsWithinTheBound) {
  // Output stops only after the open, so it is the write that runs into the time bound.
  EXPECT_EQ(link.press(kConfigurationButton, [&] { pty.stopOutput(); }), SendOutcome::NotSent);

  pty.resumeOutput();
  // Reads away whatever the line had taken of the failed frame, which would otherwise be counted
  // as part of the next one.
  pty.readAll(std::chrono::milliseconds(50));
  ASSERT_EQ(link.press(20), SendOutcome::Sent);
  EXPECT_EQ(arrived(12), "00 02 00 02 00 00 00 07 01 01 00 0E");
}

// One press by send_once with a write bound of `boundMs`, on a line whose
// output takes `pendingMs` to leave (a shim: a pseudo-terminal's never waits).
struct TimedPress {
  // exitCode is 0 for a frame sent and 3 for one that failed, `what` is the first line printed and
  // tookMs the number on the second.
  int exitCode;
  std::string what;
  long long tookMs;
};
TimedPress pressOnASlowLine(const std::string& port, int boundMs, int pendingMs) {
  // A preloaded library takes effect only when a process starts, so the press runs in a child of
  // its own.
  const auto r = test::runProcess(
      SEND_ONCE_PATH, {port, std::to_string(boundMs), std::to_string(kConfigurationButton)},
      test::User::Self,
      {.preload = SLOW_DRAIN_SHIM, .vars = {{"KWV_PENDING_MS", std::to_string(pendingMs)}}});
  const auto eol = r.out.find('\n');
  // If no newline was printed, eol is npos: the whole output becomes `what`, and eol + 1 wraps to
  // 0, so the number is read from the start of the output.
  return {r.exitCode, r.out.substr(0, eol), std::atoll(r.out.c_str() + eol + 1)};
}

TEST(PortDrain, ASendWaitsUntilTheFrameHasLeftThePortButNoLongerThanItsBound) {
  PseudoTerminal pty;
  // The bound is shorter than the wait. Returning in under 600 ms proves that the send gave up at
  // its bound and did not sit out the drain.
  auto press = pressOnASlowLine(pty.path(), 100, 600);
  EXPECT_EQ(press.exitCode, 3) << press.what;
  EXPECT_EQ(press.what, pty.path() + ": the frame did not go out whole: timed out after 100 ms");
  EXPECT_LT(press.tookMs, 600);
  // The timed-out frame may already have reached the other end, so it is removed before the next
  // one is counted.
  pty.readAll(std::chrono::milliseconds(20));

  // Now the bound is the longer one. The 290 below leaves 10 ms of slack for timer rounding under
  // the 300 ms wait.
  press = pressOnASlowLine(pty.path(), 2000, 300);
  EXPECT_EQ(press.exitCode, 0) << press.what;
  EXPECT_GE(press.tookMs, 290) << "the close waited for the frame to leave";
  EXPECT_EQ(pty.read(113).size(), 113u);
}

// Frames reported sent wait unread at the other end of a pseudo-terminal,
// more than its 4 KiB line buffer holds; a send that then fails discards
// none of them.
TEST(PortDrain, AFailedSendLeavesEarlierFramesThatWereReportedSent) {
  PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  // The short bound applies to each send and keeps the one that has to fail quick.
  DeviceLink link(panel, PortSetup{.writeBound = std::chrono::milliseconds(100)});
  // 60 frames of 113 bytes are 6780 bytes, well past 4096.
  const int sent = 60;
  for (int i = 0; i < sent; ++i) ASSERT_EQ(link.press(kConfigurationButton), SendOutcome::Sent);
  pty.stopOutput();
  EXPECT_EQ(link.press(kConfigurationButton), SendOutcome::NotSent);
  EXPECT_EQ(link.portError().kind, PortFailure::TimedOut);
  pty.resumeOutput();
  // An exact size checks both directions: no earlier frame was lost, and the failed one added no
  // bytes.
  EXPECT_EQ(pty.readAll().size(), sent * 113u);
}

// The other end goes away after the whole frame was written, while the port
// waits for it to leave: written, but not confirmed.
TEST(PortDrain, AHangUpAfterTheWholeWriteIsToldApartFromAFrameNotWritten) {
  PseudoTerminal pty;
  // The shim holds the drain for 300 ms, well inside the bound of 3000, so the hang-up and not a
  // timeout ends the wait.
  test::ChildProcess send(
      SEND_ONCE_PATH, {pty.path(), "3000", std::to_string(kConfigurationButton)}, test::User::Self,
      {.preload = SLOW_DRAIN_SHIM, .vars = {{"KWV_PENDING_MS", "300"}}});
  // Having all 113 bytes here proves the write was complete before the master is closed; closing
  // sooner would test an unfinished write instead.
  ASSERT_EQ(pty.read(113).size(), 113u);
  pty.closeMaster();
  EXPECT_EQ(send.readLine(),
            pty.path() + ": written, but the line hung up before it was confirmed");
  // An unconfirmed frame counts as a failure, with the same exit code as a timeout; only the
  // message tells them apart.
  EXPECT_EQ(send.wait(), 3);
}

TEST(PortOpen, NamesThatAreNoUsablePortAreRefusedAndNothingIsRead) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kwv-port-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "not-a-port";
  const std::string content = "keep me\n";
  std::ofstream(file) << content;

  // Three names are empty once trimmed, one does not exist, and the others exist but are a regular
  // file, a directory and a device that is not a terminal.
  for (const std::string& name :
       {std::string(), std::string("   "), std::string("\t\x01 "), (dir / "missing").string(),
        file.string(), dir.string(), std::string("/dev/null")}) {
    RecordingPanel panel;
    panel.setBoxText(kPortBox, name);
    DeviceLink link(panel);
    for (const int button : {2, kAutoTestButton, kConfigurationButton}) {
      panel.reads.clear();
      EXPECT_EQ(link.press(button), SendOutcome::PortNotOpened) << '"' << name << '"';
      // Exactly one read, of the port box: the press stops before it looks at the address or at a
      // data box.
      EXPECT_EQ(panel.reads, std::vector<std::string>{std::string(kPortBox)});
    }
    EXPECT_TRUE(link.lastFrame().empty()) << "nothing was built";
  }
  std::ifstream in(file, std::ios::binary);
  // The regular file must come through with its content unchanged, neither truncated nor written
  // to.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  std::filesystem::remove_all(dir);
}

// A port is never taken as the controlling terminal of the process that
// sends, even of one that has none: the line's hang-up would end it, and
// the line's characters could signal it.
TEST(PortOpen, ThePortNeverBecomesTheControllingTerminal) {
  PseudoTerminal pty;
  const pid_t child = fork();
  if (child == 0) {
    // A session leader without a controlling terminal is the case in which Linux hands it the
    // first terminal it opens without O_NOCTTY. A forked child leads no process group, so setsid
    // can succeed.
    if (setsid() < 0) _exit(3);  // a session of its own, without a controlling terminal
    MemoryPanel panel;
    panel.setBoxText(kPortBox, pty.path());
    DeviceLink link(panel);
    if (link.press(20) != SendOutcome::Sent) _exit(2);
    // /dev/tty opens only for a process that has a controlling terminal, so success here means
    // failure, exit code 1. _exit skips the exit handlers and buffered output copied from the
    // parent.
    _exit(::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0 ? 1 : 0);
  }
  EXPECT_EQ(hex(pty.read(12)), "00 02 00 02 00 00 00 07 01 01 00 0E");
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code has a meaning only after a normal exit, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the port became the controlling terminal";
}

TEST(PortNames, WhereANameOpens) {
  // Names starting with '/' or '.' stay as they are, and others go below /dev. COM in either case
  // with a number from 1 up counts from zero on Linux, so com12 is ttyS11. COM0 has no such port
  // and is treated as a plain name.
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"./link", "./link"},
      {"../up/link", "../up/link"},
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"pts/3", "/dev/pts/3"},
      {"serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"Com3", "/dev/ttyS2"},
      {"COM0", "/dev/COM0"},
      {"COM", "/dev/COM"},
      {"COMX", "/dev/COMX"},
      {"COM1a", "/dev/COM1a"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(systemPortPath(name), path) << name;
  EXPECT_EQ(trimPortName(" \x01 COM1\xA0 \x1F"), "COM1\xA0");
  // The literal is split because C is a hex digit and would otherwise be read as part of the \xA0
  // escape. The byte 0xA0 is not trimmed at either end.
  EXPECT_EQ(trimPortName("\xA0"
                         "COM1"),
            "\xA0"
            "COM1");
  EXPECT_EQ(trimPortName("C O M"), "C O M");
}

TEST(PortSignals, AStopSignalWhileThePortIsOpenTakesEffectOnceItIsClosed) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    PseudoTerminal pty;
    const pid_t child = fork();
    if (child == 0) {
      // A child inherits ignored signals, and an ignored one would not end it, so the default
      // action is set first.
      std::signal(sig, SIG_DFL);
      MemoryPanel panel;
      panel.setBoxText(kPortBox, pty.path());
      DeviceLink link(panel);
      // The signal is raised with the port open and the frame not yet written. The frame must
      // still go out whole before the signal ends the process.
      link.press(kConfigurationButton, [sig] { std::raise(sig); });
      _exit(0);  // not reached: the held-back signal ends the process at the close
    }
    EXPECT_EQ(pty.read(113).size(), 113u) << "the whole frame went out";
    int status = 0;
    waitpid(child, &status, 0);
    // Ended by that very signal, not by an exit code: a parent process can see that the stop was
    // obeyed.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
    // The process died of a signal, so these checks show that the lock file and the exclusive mode
    // were cleared before it took effect.
    EXPECT_FALSE(pty.lockFileExists());
    EXPECT_FALSE(pty.exclusive());
    EXPECT_TRUE(test::sendSettings(pty.settings())) << "the line keeps the send's settings";
  }
}

TEST(UucpLock, ReadsTheFormsOfLockFiles) {
  // Copied in the machine's own byte order. Its bytes are not all digits, so the four-byte form is
  // read as a number and not as text.
  const std::int32_t binary = 4321;
  const struct {
    std::string bytes;
    std::optional<pid_t> pid;
    std::string program;
  } cases[] = {
      {"      1234\n", 1234, ""},
      {"      1234 minicom root\n", 1234, "minicom"},
      {"1234", 1234, ""},  // four bytes, but digits: ASCII
      {std::string(reinterpret_cast<const char*>(&binary), 4), 4321, ""},
      {"", std::nullopt, ""},
      {"  x\n", std::nullopt, ""},
      {"      0\n", std::nullopt, ""},
      {"   12a\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto holder = parseLockFile(c.bytes);
    // No holder is compared as nullopt, so a process id of 0 or a number with letters after it
    // must give no holder at all, not a holder with id 0.
    EXPECT_EQ(holder ? std::optional<pid_t>(holder->pid) : std::nullopt, c.pid) << c.bytes;
    EXPECT_EQ(holder ? holder->program : "", c.program);
  }
  EXPECT_EQ(lockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  // Below /dev the rest of the path is kept with '/' turned into '_', so pts/3 differs from other
  // devices named 3; elsewhere only the last part of the path is used.
  EXPECT_EQ(lockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(lockFileName("/home/u/port"), "LCK..port");
}

}  // namespace
}  // namespace kwv
