// The virtual device: its framer in-process, the program over a real
// pseudo-terminal with kwvctl on the other end.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands.h"
#include "device_link.h"
#include "framer.h"
#include "memory_panel.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "serial_port.h"

namespace kwv {
namespace {

using sim::Framer;
using sim::FramerEvent;

// Reads tokens split at whitespace, each in base 16, so "0E" becomes 14. A token that is not hex
// makes stoi throw; empty text gives no bytes.
std::vector<std::uint8_t> bytes(const std::string& hexText) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hexText);
  std::string b;
  while (in >> b) out.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
  return out;
}

// Gives one line for each event, and nothing for an empty list, so results of several calls can be
// joined and compared as one string.
std::string describe(const std::vector<FramerEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    out += e.kind == FramerEvent::Kind::Frame ? "frame " : "rejected (" + e.reason + ") ";
    out += test::hex(e.bytes) + "\n";
  }
  return out;
}

// Eight header bytes, the data, then two checksum bytes. The fourth byte counts the data and the
// eighth is the start position. The checksum is the sum of what precedes it plus one: 2 + 2 + 7 +
// 1 + 1 = 13, so 00 0E.
const std::string kGood = "00 02 00 02 00 00 00 07 01 01 00 0E";
const std::string kAutoTest = "00 02 00 03 00 00 00 18 06 00 02 00 26";

struct FramerCase {
  const char* what;
  std::vector<std::string> chunks;  // "pause" for a quiet line
  // The describe() text of all chunks joined, the closing pause included.
  std::string events;
};

TEST(Framer, FindsFramesAndReportsWhatIsNoFrame) {
  // The frames with a bad start offset or reserved byte carry a right checksum, so that only the
  // named fault can reject them. Six bytes from 0xA0 (160) would end at 165, one past the area;
  // from 0x9F (159) they end at 164 and pass. The frame that announces 0x30 data bytes needs 58
  // bytes in all but only 21 arrive, the good frame among them.
  const FramerCase cases[] = {
      {"back to back", {kGood + " " + kAutoTest}, "frame " + kGood + "\nframe " + kAutoTest + "\n"},
      {"garbage first",
       {"FF FF 05 " + kGood},
       "rejected (frame type) FF FF 05\nframe " + kGood + "\n"},
      {"wrong checksum",
       {"00 02 00 02 00 00 00 07 01 01 00 0F " + kAutoTest},
       "rejected (checksum) 00 02 00 02 00 00 00 07 01 01 00 0F\nframe " + kAutoTest + "\n"},
      {"cut short",
       {"00 02 00 02 00 00 00", "pause", kGood},
       "rejected (cut short) 00 02 00 02 00 00 00\nframe " + kGood + "\n"},
      {"start offset 0 (the data area starts at 1)",
       {"00 02 00 02 00 00 00 00 01 01 00 07 " + kGood},
       "rejected (start offset) 00 02 00 02 00 00 00 00 01 01 00 07\nframe " + kGood + "\n"},
      {"past the data area",
       {"00 02 00 06 00 00 00 A0 01 01 01 01 01 01 00 AF"},
       "rejected (start offset) 00 02 00 06 00 00 00 A0 01 01 01 01 01 01 00 AF\n"},
      {"checksum's high byte wrong",
       {"00 02 00 02 00 00 00 07 01 01 01 0E " + kAutoTest},
       "rejected (checksum) 00 02 00 02 00 00 00 07 01 01 01 0E\nframe " + kAutoTest + "\n"},
      {"ending at position 164, the last of the data area",
       {"00 02 00 06 00 00 00 9F 01 01 21 01 01 01 00 CE"},
       "frame 00 02 00 06 00 00 00 9F 01 01 21 01 01 01 00 CE\n"},
      {"cut short, a whole frame following before the line went quiet",
       {"00 02 00 30 00 00 00 07 01", kGood},
       "rejected (cut short) 00 02 00 30 00 00 00 07 01\nframe " + kGood + "\n"},
      {"reserved byte set",
       {"00 02 00 02 00 01 00 07 01 01 00 0F", "pause"},
       "rejected (reserved byte) 00 02 00 02 00 01 00 07 01 01 00 0F\n"},
  };
  for (const auto& c : cases) {
    // A new framer for each case, so that no bytes held from one case reach the next.
    Framer framer;
    std::string got;
    for (const auto& chunk : c.chunks) {
      got += describe(chunk == "pause" ? framer.pause() : framer.feed(bytes(chunk)));
    }
    // A last quiet line makes the framer give up on whatever it still holds as incomplete.
    got += describe(framer.pause());
    EXPECT_EQ(got, c.events) << c.what;
  }
}

TEST(Framer, TakesAFrameThatArrivesAByteAtATime) {
  MemoryPanel panel;
  DeviceLink link(panel);
  const auto frame = link.buildFrame(kConfigurationButton);
  Framer framer;
  std::string got;
  // Calls that complete no frame must add nothing to the text, so an early rejection would show up
  // in the comparison too.
  for (const auto b : frame) got += describe(framer.feed(std::span(&b, 1)));
  EXPECT_EQ(got,
            "frame " + test::hex(std::vector<std::uint8_t>(frame.begin(), frame.end())) + "\n");
}

// Whether a process runs whose command line holds `text`.
bool running(const std::string& text) {
  // An entry without a readable cmdline gives an empty line, which cannot match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    // The arguments in cmdline are separated by NUL bytes, so the file is read whole and `text`
    // must lie within one argument.
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A test process that crashes, or that its time limit kills, takes the
// virtual device it started with it: no kwvsim outlives its test.
TEST(SimProcess, EndsWithTheTestProcessThatStartedIt) {
  // Built before the fork, so that parent and child use the same name, which the process id keeps
  // apart from other test runs.
  const auto link =
      std::filesystem::temp_directory_path() / ("kwvsim-orphan-" + std::to_string(getpid()));
  const pid_t crashing = ::fork();
  ASSERT_GE(crashing, 0);
  if (crashing == 0) {
    test::ChildProcess sim(KWVSIM_PATH, {"--link", link.string()});
    // Once the device is ready, the process ends as a crash ends it, without
    // running a destructor.
    ::_exit(sim.readLine() == link.string() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(crashing, &status, 0);
  // Checked before the wait below: a kwvsim that never started would also count as not running,
  // and the test would pass for nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kwvsim did not start";
  // Looks up to 100 times, 50 ms apart, so five seconds at most, and stops as soon as the process
  // is gone.
  for (int waited = 0; waited < 5000 && running(link.string()); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(running(link.string())) << "kwvsim outlived the test process that started it";
  // Removing a path that no longer exists is no error, so this holds whether or not the link was
  // left behind.
  std::filesystem::remove(link);
}

// Every running kwvsim's link is in the port list, described as the
// virtual device; one that ended, even killed, is not.
TEST(SimProcess, ThePortListOffersEveryRunningLinkAsTheVirtualDevice) {
  const auto base =
      std::filesystem::temp_directory_path() / ("kwvsim-listed-" + std::to_string(getpid()));
  const std::string first = base.string() + "-a", second = base.string() + "-b";
  // Keeps the order in which availablePorts() gives the ports, which the comparisons below depend
  // on.
  const auto listed = [] {
    std::vector<std::string> links;
    for (const PortInfo& p : availablePorts()) {
      if (p.description == "virtual device (kwvsim)") links.push_back(p.path);
    }
    return links;
  };
  // Other virtual devices may be running on this machine already, so the test compares against
  // this list and not against an empty one.
  const auto before = listed();
  test::ChildProcess a(KWVSIM_PATH, {"--link", first});
  test::ChildProcess b(KWVSIM_PATH, {"--link", second});
  // The printed link shows that the device is ready; listing the ports earlier could miss it.
  ASSERT_EQ(a.readLine(), first);
  ASSERT_EQ(b.readLine(), second);
  auto expected = before;
  expected.insert(expected.end(), {first, second});
  // The comparison is by order as well, so the ports have to be listed sorted by path.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);

  // SIGKILL cannot be caught, so this device has no chance to remove its link. Waiting for it
  // makes sure it has ended before the ports are listed.
  a.signal(SIGKILL);
  a.wait();
  expected.erase(std::find(expected.begin(), expected.end(), first));
  EXPECT_EQ(listed(), expected) << "a killed kwvsim is not offered";
  b.signal(SIGTERM);
  b.wait();
  EXPECT_EQ(listed(), before);
  // Only the killed device's link needs removing here; the other device got SIGTERM and takes its
  // own link away.
  std::filesystem::remove(first);
}

// Runs one kwvsim for each test. A test calls start() first, which sets `sim` and `port`; kwvctl()
// and writeRaw() then send to that port, and the test reads what the device reports from `sim`,
// line by line in order of arrival.
class SimTest : public testing::Test {
 protected:
  // Starts kwvsim and reads the port it offers.
  void start(const std::vector<std::string>& args) {
    sim = std::make_unique<test::ChildProcess>(KWVSIM_PATH, args);
    const auto first = sim->readLine();
    ASSERT_TRUE(first);
    // Without a space rfind gives npos, and npos + 1 is 0, so the whole line is taken.
    port = first->substr(first->rfind(' ') + 1);  // after the time, with --timestamps
    // The JSON prefix is 9 characters long and the closing quote and brace are 2 more: of the 21
    // characters of {"port":"/dev/pts/3"} the 10 of the path stay.
    if (port.starts_with("{\"port\":\"")) port = port.substr(9, port.size() - 11);
  }

  // Takes the arguments by value because the port is put in front of them. Returns once kwvctl has
  // ended.
  test::ProcessResult kwvctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", port});
    return test::runProcess(KWVCTL_PATH, args);
  }

  // Sends bytes as they are, past kwvctl, so that a test can send noise and broken frames.
  void writeRaw(const std::string& hexText) {
    const int fd = ::open(port.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const auto b = bytes(hexText);
    // A single write, which must take all the bytes, so that no gap of the test's own making
    // splits a frame.
    ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ::close(fd);
  }

  std::unique_ptr<test::ChildProcess> sim;
  std::string port;
};

TEST_F(SimTest, DecodesWhatKwvctlSends) {
  // The device ends by itself after three frames, and prints its image once the third is reported.
  start({"--json", "--count", "3"});
  EXPECT_EQ(kwvctl({"--address", "5", "row1.text", "Edit3=Łódź"}).exitCode, 0);
  // The text goes out in Windows-1250, one byte a letter (Ł is 0xA3, 163), filled up with spaces
  // to the field's 12 bytes. The bytes before the checksum add up to 977, and one more is 0x03D2.
  EXPECT_EQ(*sim->readLine(),
            "{\"address\":5,\"type\":2,\"start\":37,\"data\":[163,243,100,159,32,32,32,32,32,32,32,"
            "32],\"field\":\"row1.text\",\"text\":\"Łódź        \",\"frame\":\"05 02 00 0C 00 00 "
            "00 25 A3 F3 64 9F 20 20 20 20 20 20 20 20 03 D2\"}");
  EXPECT_EQ(kwvctl({"autotest"}).exitCode, 0);
  EXPECT_EQ(*sim->readLine(),
            "{\"address\":0,\"type\":2,\"start\":24,\"data\":[6,0,2],\"field\":\"autotest\","
            "\"frame\":\"" +
                kAutoTest + "\"}");
  EXPECT_EQ(kwvctl({"eeprom", "Edit36=Kocioł", "Edit31=-5", "Edit30=9"}).exitCode, 0);
  const auto eeprom = sim->readLine();
  ASSERT_TRUE(eeprom);
  // Only the parts that the command line changed and their neighbours are compared; Edit36 is the
  // fourth name, Edit31 the fourth correction.
  EXPECT_NE(eeprom->find("\"field\":\"eeprom\",\"configuration\":{\"newAddress\":9,\"names\":["
                         "\"Temperatura1\",\"Temperatura2\",\"Temperatura3\",\"Kocioł      \","),
            std::string::npos)
      << *eeprom;
  EXPECT_NE(eeprom->find("\"corrections\":[0,0,0,-5,0,0],\"info\":\"123456789012345678901234\""),
            std::string::npos);
  const auto image = sim->readLine();
  ASSERT_TRUE(image);
  // Positions that no frame wrote are null.
  EXPECT_TRUE(image->starts_with("{\"image\":{\"data\":[null,null,")) << *image;
  // These bytes came with the first frame, sent to address 5, while the others went to address 0:
  // the one image gathers them all.
  EXPECT_NE(image->find(",163,243,100,159,32,"), std::string::npos);
  EXPECT_NE(image->find("\"newAddress\":9"), std::string::npos);
  EXPECT_EQ(sim->wait(), 0);
}

TEST_F(SimTest, BadBytesAreReportedAndNeverApplied) {
  // Only good frames count. The three rejected runs below do not bring the end nearer.
  start({"--count", "3"});
  writeRaw("55 AA " + kGood);
  EXPECT_EQ(*sim->readLine(), "rejected (frame type), 2 bytes: 55 AA");
  EXPECT_EQ(*sim->readLine(), "addr 0 type 2 start 7: header.digits 1 1");
  writeRaw("00 02 00 02 00 00 00 07 09 09 00 1F");  // the checksum is one off
  EXPECT_EQ(*sim->readLine(), "rejected (checksum), 12 bytes: 00 02 00 02 00 00 00 07 09 09 00 1F");
  writeRaw("00 02 00 02 00 00");
  // This frame announces 12 bytes and 6 came, so it is reported only when the line goes quiet.
  // Reading the report before the next write keeps the next frame's bytes from being taken as its
  // rest.
  EXPECT_EQ(*sim->readLine(), "rejected (cut short), 6 bytes: 00 02 00 02 00 00");
  // Two frames in one write. In the second, 0x23 and 0x25 are the digits 3 and 5 with the flag bit
  // 0x20 set.
  writeRaw(kAutoTest + " " + "00 02 00 06 00 00 00 01 01 02 23 04 25 06 00 5F");
  EXPECT_EQ(*sim->readLine(), "addr 0 type 2 start 24: autotest digits 6 0 2");
  EXPECT_EQ(*sim->readLine(), "addr 0 type 2 start 1: header.number 1 2 3 4 5 6 (flags on 3, 5)");
  EXPECT_EQ(*sim->readLine(), "device image:");
  // The image goes by position, not by arrival: header.number starts at 1 and header.digits at 7,
  // though the digits came first.
  EXPECT_EQ(*sim->readLine(), "  header.number 1 2 3 4 5 6 (flags on 3, 5)");
  EXPECT_EQ(*sim->readLine(), "  header.digits 1 1")
      << "the 9 9 of the broken frame was not applied";
  EXPECT_EQ(sim->wait(), 0);
}

TEST_F(SimTest, TheLinkNamesThePortUntilTheEnd) {
  const auto link = std::filesystem::temp_directory_path() / ("kwvsim-" + std::to_string(getpid()));
  start({"--link", link.string()});
  // With --link the device offers the link's path as its port.
  EXPECT_EQ(port, link.string());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(kwvctl({"header.text"}).exitCode, 0);
  // The first 36 characters end at the opening quote, so the text itself is not compared.
  EXPECT_EQ(sim->readLine()->substr(0, 36), "addr 0 type 2 start 9: header.text \"");
  // Asks for the image while the device goes on running.
  sim->signal(SIGUSR1);
  EXPECT_EQ(*sim->readLine(), "device image:");
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait(), 0);
  // symlink_status looks at the link itself. A check that follows the link would also report a
  // dangling one as missing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(SimTest, ABurstOfNoiseIsReportedInShortLines) {
  start({"--count", "1", "--timestamps"});
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += "FF ";
  // The noise ends in a space, so the good frame's first byte stays a token of its own. All 3012
  // bytes go out in one write.
  writeRaw(noise + kGood);
  const auto rejected = sim->readLine();
  ASSERT_TRUE(rejected);
  // The time of day, then the run's length and only its first 64 bytes.
  std::string first64 = "FF";
  for (int i = 1; i < 64; ++i) first64 += " FF";
  // The first 12 characters are the time, which differs from run to run and is left out.
  EXPECT_EQ(rejected->substr(12), " rejected (frame type), 3000 bytes: " + first64 + " ...");
  EXPECT_EQ(sim->readLine()->substr(12), " addr 0 type 2 start 7: header.digits 1 1");
  EXPECT_EQ(sim->wait(), 0);
}

// kwvsim ends only once the sender of its last frame has closed the line,
// which here takes a second after the frame arrived (a shim): no send of a
// long run is reported failed, the last one included.
TEST_F(SimTest, CountedFramesEndWithoutFailingTheirSenders) {
  const int count = 100;
  start({"--count", std::to_string(count)});
  // Sends all frames but the last, so that the slow shim can be given to the last sender alone.
  auto r = kwvctl({"-q", "--repeat", std::to_string(count - 1), "header.digits"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = test::runProcess(KWVCTL_PATH, {"-q", "--port", port, "header.digits"}, test::User::Self,
                       {.preload = SLOW_DRAIN_SHIM, .vars = {{"KWV_PENDING_MS", "1000"}}});
  EXPECT_EQ(r.exitCode, 0) << "the last send: " << r.err;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(*sim->readLine(), "addr 0 type 2 start 7: header.digits 1 1");
  }
  EXPECT_EQ(sim->wait(), 0);
}

// Exclusive mode that another program set on the line (not a sender of
// ours, which holds an flock while it sends) is a holder like any other: it
// stays, and keeps a sender out.
TEST_F(SimTest, ExclusiveModeOfAnotherProgramStays) {
  start({});
  // Close-on-exec keeps the kwvctl started below from inheriting this descriptor.
  const int other = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // From here on the kernel refuses further opens of the terminal with EBUSY, except to a
  // privileged process.
  ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // kwvsim looks every 100 ms
  int exclusive = 0;
  EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0);
  const auto r = kwvctl({"header.digits"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The message has to name exclusive mode as the cause, not just report a failure.
  EXPECT_NE(r.err.find("busy: another program holds it (exclusive mode)"), std::string::npos)
      << r.err;
  ::ioctl(other, TIOCNXCL);
  ::close(other);
}

// Another program that set exclusive mode and took an flock, and then gave
// up the flock alone, still holds the line: its mode stays, and keeps a
// sender out.
TEST_F(SimTest, ExclusiveModeOfAProgramThatGaveUpItsFlockStays) {
  start({});
  const int other = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // kwvsim looks every 100 ms
  // Now the mode is set and no flock is held, which is also what a killed sender would leave; the
  // difference is that this descriptor is still open.
  ASSERT_EQ(::flock(other, LOCK_UN), 0);
  // Long enough for about ten more looks by kwvsim.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  int exclusive = 0;
  EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0) << "kwvsim cleared a mode that a living holder has";
  const auto r = kwvctl({"header.digits"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  ::ioctl(other, TIOCNXCL);
  ::close(other);
}

// Texts the device took are shown with every control character escaped,
// the C1 ones that Windows-1250 leaves undefined (0x90, 0x98) among them.
TEST_F(SimTest, ControlCharactersInATextAreEscaped) {
  start({"--count", "1"});
  // The header announces 0x0C (12) data bytes from 0x25 (37), which is row1.text. The quote and
  // the backslash are there because they need escaping too.
  std::vector<std::uint8_t> frame = {0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x25, 0x90, 0x98,
                                     0x1B, 0x7F, 0x81, 'A',  'B',  'C',  '"',  '\\', 0xA3, 0xB3};
  // Taken before the two checksum bytes are added, since it covers only what precedes them; the
  // high byte goes first.
  const auto sum = checksum(frame);
  frame.push_back(static_cast<std::uint8_t>(sum >> 8));
  frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  writeRaw(test::hex(frame));
  // The device prints a backslash, an x and two hex digits for each control byte; the doubled
  // backslashes are only C++ spelling. 0xA3 and 0xB3 are letters and come out as Ł and ł.
  EXPECT_EQ(*sim->readLine(),
            "addr 0 type 2 start 37: row1.text \"\\x90\\x98\\x1B\\x7F\\x81ABC\\\"\\\\Łł\"");
  EXPECT_EQ(sim->wait(), 0);
}

// A sender killed while it held the line in exclusive mode: the next send
// finds the line free again.
TEST_F(SimTest, ASenderKilledMidSendLeavesTheLineUsable) {
  start({});
  // Started in the background, and held in its send for 2.5 seconds by the shim, so that the kill
  // below falls within it.
  test::ChildProcess sender(KWVCTL_PATH, {"--port", port, "header.digits"}, test::User::Self,
                            {.preload = SLOW_DRAIN_SHIM, .vars = {{"KWV_PENDING_MS", "2500"}}});
  // The frame has arrived, so the sender is past its write and still holds the line.
  EXPECT_EQ(sim->readLine(), "addr 0 type 2 start 7: header.digits 1 1");
  sender.signal(SIGKILL);
  // A death by signal is reported as 128 plus the signal's number, here 137.
  EXPECT_EQ(sender.wait(), 128 + SIGKILL);
  const auto r = kwvctl({"--wait", "2", "header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A folder bind-mounted at a second place is the same place: a second
// kwvsim that names the first one's link through it is refused, and the
// first one's link stays its own.
TEST(Kwvsim, ALinkThroughABindMountIsTheSameLink) {
  const auto base =
      std::filesystem::temp_directory_path() / ("kwvsim-bind-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "real");
  std::filesystem::create_directories(base / "mounted");
  // Mounting needs privileges. Where it is refused, the test removes its folders and is skipped,
  // not failed.
  if (::mount((base / "real").c_str(), (base / "mounted").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    std::filesystem::remove_all(base);
    GTEST_SKIP() << "no bind mounts here (needs root)";
  }
  const auto link = base / "real" / "port";
  test::ChildProcess first(KWVSIM_PATH, {"--link", link.string()});
  const auto firstPort = first.readLine();
  ASSERT_EQ(firstPort, link.string());
  // Noted before the second kwvsim starts, so that a link replaced by it would show as a changed
  // target.
  const auto target = std::filesystem::read_symlink(link);
  // The two paths differ even with every symbolic link resolved, so comparing paths cannot tell
  // that they are one place. The time limit ends a second kwvsim that wrongly starts to serve.
  const auto r = test::runProcess(KWVSIM_PATH, {"--link", (base / "mounted" / "port").string()},
                                  test::User::Self, {.timeout = std::chrono::seconds(5)});
  EXPECT_FALSE(r.timedOut) << "the second kwvsim served the link";
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("another kwvsim serves"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::read_symlink(link), target) << "the first one's link stays";
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  ::umount((base / "mounted").c_str());
  // Only after the unmount: with the mount in place, the removal would go into the real folder
  // through it and could not remove the mount point.
  std::filesystem::remove_all(base);
}

TEST(Kwvsim, CommandLines) {
  const auto link =
      std::filesystem::temp_directory_path() / ("kwvsim-2-" + std::to_string(getpid()));
  // The same place through a folder that is a symbolic link.
  const auto folderLink =
      std::filesystem::temp_directory_path() / ("kwvsim-folder-" + std::to_string(getpid()));
  std::filesystem::create_directory_symlink(std::filesystem::temp_directory_path(), folderLink);
  const auto sameLink = (folderLink / link.filename()).string();
  test::ChildProcess first(KWVSIM_PATH, {"--link", link.string()});
  ASSERT_EQ(first.readLine(), link.string());
  // Each row runs one kwvsim while the first holds its link. `err` needs only to occur in the
  // error output, and rows without a shim leave `preload` empty.
  const struct {
    std::vector<std::string> args;
    // 1 when the link cannot be had, 2 when the command line is wrong.
    int exitCode;
    std::string err;
    std::string preload = {};
  } cases[] = {
      {{"--link", link.string()}, 1, "another kwvsim serves " + link.string() + " already"},
      {{"--link", sameLink}, 1, "another kwvsim serves " + sameLink + " already"},
      {{"--link", link.string() + "-free"},
       1,
       "cannot claim the link " + link.string() + "-free: too many open files",
       FAIL_SOCKET_SHIM},
      {{"--link"}, 2, "--link needs a value"},
      {{"--count"}, 2, "--count needs a value"},
      {{"--count", "0"}, 2, "--count takes a whole number from 1 on"},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const auto r = test::runProcess(KWVSIM_PATH, c.args, test::User::Self, {.preload = c.preload});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A refused start prints no port, so a caller that reads one from the output cannot take a
    // wrong line for it.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the first kwvsim keeps its link";
  // Removes the symbolic link itself, not the temporary folder it leads to.
  std::filesystem::remove(folderLink);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}

}  // namespace
}  // namespace kwv
