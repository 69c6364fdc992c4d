// The command-line front end, run as a process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "box_names.h"
#include "frame_cases.h"
#include "process.h"
#include "pseudo_terminal.h"

namespace kwv {
namespace {

using test::runProcess;

// Each call starts the program anew, so nothing but files and ports carries over from one call to
// the next. Standard output and standard error come back apart, with the exit code beside them.
test::ProcessResult kwvctl(const std::vector<std::string>& args) {
  return runProcess(KWVCTL_PATH, args);
}

// The reference returned points into the static table of startTextFrames(), so it stays valid
// after the call. The loop must bind by reference for that: a copied pair would die with the loop.
const std::string& startFrame(int button) {
  for (const auto& [b, frame] : test::startTextFrames()) {
    if (b == button) return frame;
  }
  // A button outside 1 to 23 is a mistake in the test itself, so it ends the test instead of
  // comparing against an empty frame.
  throw std::out_of_range("no frame");
}

// Whether a text matches a pattern in which "*" stands for any run of characters.
bool matches(std::string_view text, std::string_view pattern) {
  // Only the first star is handled at this level; later ones are left to the recursion on the rest
  // of the pattern.
  const auto star = pattern.find('*');
  // Without a star the whole text must be equal, so an empty pattern matches only an empty text.
  // The command tables below use this to demand that nothing was printed.
  if (star == std::string_view::npos) return text == pattern;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  const auto rest = pattern.substr(star + 1);
  // The star may stand for nothing or for the whole remainder, so each tail is tried, down to the
  // empty one at text.size(). For "07 02 *\n" the fixed part is six characters long, and the tails
  // from position 6 on are tried until one is exactly "\n".
  for (std::size_t at = star; at <= text.size(); ++at) {
    if (matches(text.substr(at), rest)) return true;
  }
  return false;
}

// Empty output gives an empty list, which is why callers check the size before they index.
std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const auto eol = out.find('\n', at);
    // A line that is not JSON makes the parser throw, so stray text among the JSON lines fails the
    // test.
    lines.push_back(nlohmann::json::parse(out.substr(at, eol - at)));
    at = eol + 1;
  }
  return lines;
}

TEST(Kwvctl, DryRunPrintsTheFrameOfEveryActionName) {
  // Within a row the digits, text and number actions are buttons 3R-2, 3R-1 and 3R: row4.digits is
  // 10 and row6.number is 18. A SpeedButton name must reach the same frame as the readable one.
  const std::pair<const char*, int> actions[] = {
      {"SpeedButton1", 1},   {"row1.digits", 1},  {"row1.text", 2},      {"row1.number", 3},
      {"row4.digits", 10},   {"row6.number", 18}, {"SpeedButton17", 17}, {"eeprom", 19},
      {"header.digits", 20}, {"autotest", 21},    {"header.text", 22},   {"header.number", 23},
  };
  for (const auto& [action, button] : actions) {
    // Since each action runs in a process of its own, autotest gives the first frame of a run
    // here, the one the table holds for button 21.
    const auto r = kwvctl({"--dry-run", action});
    EXPECT_EQ(r.exitCode, 0) << action << r.err;
    EXPECT_EQ(r.out, startFrame(button) + "\n") << action;
  }
}

// A command line, its exit code, and what its output holds (a pattern for
// the whole of standard output, and a text that standard error must hold).
struct Line {
  std::vector<std::string> args;
  int exitCode;
  // Compared through matches(), so a text without a star must be the exact output, final newline
  // included.
  std::string out;
  // Only a part of the message is needed here, but an empty text is a stricter demand: standard
  // error must then be empty.
  std::string err;
};

TEST(Kwvctl, CommandLines) {
  // The nine letters are filled up with three spaces to the field's twelve bytes. The checksum is
  // left for the table lines to add: these twenty bytes sum to 897, and the frame ends in 03 82,
  // which is 898, one more than the sum, as in the frames of the start texts.
  const std::string rowTwoText = "00 02 00 0C 00 00 00 3B" + test::asciiHex("NOWYTEKST   ");
  // Four more characters are added to this where it is used, so the expected message shows that an
  // unknown action is quoted up to 80 characters and then cut with "...".
  const std::string bad80 = std::string(80, 'x');
  // Texts go out one byte a character in Windows-1250, so "Łódź" is A3 F3 64 9F, and a character
  // without a byte there, such as the snowman, is refused. A correction of -5 goes out as the
  // two's complement byte FB. Exit code 2 marks a mistake in the command line and 1 a port that
  // cannot be opened. The lines that name x.kwv expect 2 although no test here creates that file,
  // so the command line must be judged before the file is missed.
  const Line lines[] = {
      // Boxes by name or number, as the window reads them.
      {{"-n", "row2.text", "row2.text=NOWYTEKST"}, 0, rowTwoText + " 03 82\n", ""},
      {{"-n", "row2.text", "Edit7=NOWYTEKST"}, 0, rowTwoText + " 03 82\n", ""},
      {{"-n", "--address", "255", "row1.text", "row1.text=Łódź"},
       0,
       "FF 02 00 0C 00 00 00 25 A3 F3 64 9F 20 20 20 20 20 20 20 20 04 CC\n",
       ""},
      {{"-n", "eeprom", "t3.name=X", "t4.name=Y", "t1.correction=-5", "new-address=0x0F"},
       0,
       "00 06 00 67 00 00 00 00 0F 54 * 58 20 20 20 20 20 20 20 20 20 20 20 59 20 * FB 00 00 *\n",
       ""},
      {{"-n", "row1.digits", "address=abc"},
       0,
       "01 02 00 04 *\n",
       "warning: address holds \"abc\", which cannot be read as a number, so 1 is sent"},
      // A box the action does not read.
      {{"-n", "row2.text", "Edit6=X"},
       2,
       "",
       "row2.text does not read row2.single (Edit6); it reads port, address, row2.text"},
      {{"-n", "autotest", "info=x"}, 2, "", "autotest does not read info (Edit43)"},
      {{"load", "x.kwv", "info=x"}, 2, "", "load takes one FILE and no boxes"},
      {{"-n", "--load", "x.kwv", "row1.text"}, 2, "", "which row1.text does not read"},
      {{"-n", "row1.text", "Edit44=x"}, 2, "", "unknown box 'Edit44'"},
      {{"-n", "row1.text", "Edit3"}, 2, "", "expected BOX=TEXT, got 'Edit3'"},
      {{"-n", "row1.text", "Edit3=snow☃"}, 2, "", "row1.text holds a character"},
      // A text longer than its field is cut, with a word on it.
      {{"-n", "row1.text", "row1.text=ABCDEFGHIJKLMNO"},
       0,
       "00 02 00 0C 00 00 00 25" + test::asciiHex("ABCDEFGHIJKL") + " 03 82\n",
       "warning: row1.text holds 15 characters; its field takes 12, so \"ABCDEFGHIJKL\" is sent"},
      {{"-n", "eeprom", "t2.name=Temperatura2XY"},
       0,
       test::startConfigurationFrame() + "\n",
       "t2.name holds 14 characters; its field takes 12"},
      // A strict address; anything else is a mistake, not address 1.
      {{"-n", "-a", "$1F", "row1.digits"}, 0, "1F 02 *\n", ""},
      {{"-n", "-a", "abc", "row1.digits"}, 2, "", "--address takes a number from 0 to 255"},
      {{"-n", "-a", "", "row1.digits"}, 2, "", "--address takes a number from 0 to 255"},
      {{"-n", "-a", "1e2", "row1.digits"}, 2, "", "not '1e2'"},
      {{"-n", "-a", "256", "row1.digits"}, 2, "", "not '256'"},
      {{"-n", "-a", "300", "row1.digits"}, 2, "", "not '300'"},
      {{"-n", "-a", "-1", "row1.digits"}, 2, "", "not '-1'"},
      {{"-n", "--port", " \t", "row1.digits"}, 2, "", "--port needs a port name"},
      {{"-n", "--repeat", "0", "autotest"}, 2, "", "--repeat takes a whole number from 1 on"},
      {{"-n", "--wait", "soon", "autotest"}, 2, "", "--wait takes seconds"},
      {{"-n", "--wait", "86400", "header.digits"}, 0, startFrame(20) + "\n", ""},
      {{"-n", "--wait", "86400.5", "autotest"}, 2, "", "--wait takes seconds from 0 to 86400"},
      {{"-n", "--wait", "1e300", "autotest"}, 2, "", "--wait takes seconds from 0 to 86400"},
      {{"-n", "--wait", "-1", "autotest"}, 2, "", "--wait takes seconds from 0 to 86400"},
      // Ordinary option syntax.
      {{"--dry-run", "--address=7", "row1.digits"}, 0, "07 02 *\n", ""},
      {{"row1.digits", "--address", "7", "-n"}, 0, "07 02 *\n", ""},
      {{"-n", "row1.text", "--", "--quiet"}, 2, "", "expected BOX=TEXT, got '--quiet'"},
      {{"--port=/dev/kwv-none", "row1.digits"},
       1,
       "Nie można otworzyc portu\n",
       "cannot open /dev/kwv-none: no such port (kwvctl --list-ports lists the ports there are)"},
      {{"-h"}, 0, "Usage:*rowR.text*Exit status*", ""},
      {{"-V"}, 0, "kwvctl 1.0.0 *\n", ""},
      {{"--version"}, 0, "kwvctl 1.0.0 *\n", ""},
      {{"--list-ports", "eeprom"}, 2, "", "--list-ports takes no action, got 'eeprom'"},
      {{"--bogus", "row1.text"}, 2, "", "unknown option '--bogus'"},
      {{"--port"}, 2, "", "'--port' needs a value"},
      {{}, 2, "", "no action given"},
      {{"-n", "row7.text"}, 2, "", "unknown action 'row7.text'"},
      {{"-n", "SpeedButton24"}, 2, "", "unknown action 'SpeedButton24'"},
      {{"-n", "SpeedButton0"}, 2, "", "unknown action 'SpeedButton0'"},
      {{"-n", "SpeedButton01"}, 2, "", "unknown action 'SpeedButton01'"},
      {{"-n", "SpeedButton+1"}, 2, "", "unknown action 'SpeedButton+1'"},
      {{"-n", bad80 + "yyyy"}, 2, "", "unknown action '" + bad80 + "...'"},
      {{"-q", "-v", "autotest"}, 2, "", "--quiet and --verbose"},
      {{"save", "x.kwv", "--port", "ttyS0"}, 2, "", "save sends nothing"},
  };
  for (const Line& l : lines) {
    std::string command;
    // Only the trace shortens the arguments, to keep a failure readable; the program gets them
    // whole.
    for (const auto& a : l.args) command += " " + a.substr(0, 40);
    SCOPED_TRACE("kwvctl" + command);
    const auto r = kwvctl(l.args);
    EXPECT_EQ(r.exitCode, l.exitCode) << r.err;
    // Standard output is checked in full because scripts read it, while standard error is searched
    // for a part further down.
    EXPECT_TRUE(matches(r.out, l.out)) << r.out;
    if (l.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(l.err), std::string::npos) << r.err;
    }
    // This holds for every line of the table, the one with an 84-character action included.
    EXPECT_LT(r.err.size(), 400u) << "no argument is echoed whole";
  }
}

// A number box whose text does not go out as typed is warned of: the box,
// its text and the byte sent. With --strict each warning, a cut text's too,
// is a usage error and nothing goes out.
TEST(Kwvctl, NumberTextsThatDoNotGoOutAsTypedAreWarnedOf) {
  struct Case {
    // The warning decides three things below: what standard error holds, whether --strict refuses
    // the command, and whether a frame is printed.
    std::string box, text, warning;  // no warning: empty
  };
  // A number too large for its byte keeps its low eight bits: 300 - 256 = 44, and 99999 leaves
  // 159, which as a signed byte is 159 - 256 = -97. A text that cannot be read gives the box's
  // default instead, 1 for an address and 0 for a correction. Leading spaces are accepted but
  // trailing ones are not, so "  7" is read and "7 " is not.
  const Case cases[] = {
      {"new-address", "12", ""},
      {"new-address", "$FF", ""},
      {"new-address", "  7", ""},
      {"new-address", "12a",
       "new-address holds \"12a\", which cannot be read as a number, so 1 is sent"},
      {"new-address", "7 ", "\"7 \", which cannot be read as a number, so 1"},
      {"new-address", "300",
       "new-address holds \"300\", which does not fit its byte (0 to 255), "
       "so 44 is sent"},
      {"new-address", "-1", "(0 to 255), so 255"},
      {"t1.correction", "-5", ""},
      {"t1.correction", "-128", ""},
      {"t1.correction", "127", ""},
      {"t1.correction", "-5.5",
       "t1.correction holds \"-5.5\", which cannot be read as a number, "
       "so 0"},
      {"t6.correction", "", "t6.correction holds \"\", which cannot be read as a number"},
      {"t1.correction", "99999", "(-128 to 127), so -97"},
      {"t1.correction", "128", "(-128 to 127), so -128"},
      {"address", "256", "address holds \"256\", which does not fit its byte (0 to 255), so 0"},
      {"address", "", "address holds \"\", which cannot be read as a number, so 1"},
      {"t2.name", "Temperatura2XY", "t2.name holds 14 characters; its field takes 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box + "=" + c.text);
    auto r = kwvctl({"--dry-run", "eeprom", c.box + "=" + c.text});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The configuration frame has 8 header bytes, 103 data bytes (0x67) and 2 checksum bytes, 113
    // in all. Each takes three characters in the output: two digits and a space, or the newline
    // after the last.
    EXPECT_EQ(r.out.size(), 113u * 3) << "the frame goes out as the window sends it";
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with("kwvctl: warning: ")) << r.err;
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      // One newline means one warning, so a single odd box must not set off messages about others.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The same command again with --strict, so that the only difference is whether a warning
    // counts as an error.
    r = kwvctl({"--dry-run", "--strict", "eeprom", c.box + "=" + c.text});
    EXPECT_EQ(r.exitCode, c.warning.empty() ? 0 : 2) << r.err;
    // Both sides are conditions: the output must be empty exactly when a warning is expected, and
    // a clean text must still print its frame under --strict.
    EXPECT_EQ(r.out.empty(), !c.warning.empty()) << r.out;
  }

  // Strict on a real port: every warning is told, and no byte goes out.
  test::PseudoTerminal pty;
  // Two boxes are wrong at once, which shows that the program does not stop at the first. The info
  // text has 25 characters for a field of 24, so its last "5" is dropped.
  const auto r = kwvctl({"--strict", "--port", pty.path(), "eeprom", "t1.correction=x",
                         "info=1234567890123456789012345"});
  EXPECT_EQ(r.exitCode, 2);
  // Compared whole, since the wording differs from the plain warning: "would be sent" in place of
  // "is sent", as the command is refused.
  EXPECT_EQ(r.err,
            "kwvctl: t1.correction holds \"x\", which cannot be read as a number, so 0 "
            "would be sent\n"
            "kwvctl: info holds 25 characters; its field takes 24, so "
            "\"123456789012345678901234\" would be sent\n"
            "kwvctl: --strict: nothing was sent or saved\n"
            "Try 'kwvctl --help'.\n")
      << "one line a warning, saying what would go out, in the order the frame carries them";
  // The exit code and the message only say that nothing was sent; reading the other end of the
  // port proves it.
  EXPECT_TRUE(pty.readAll().empty());
}

// --load FILE save FILE BOX=TEXT: some boxes of a file change, the others stay.
TEST(Kwvctl, ALoadedFileSavedWithSomeBoxesChangedKeepsTheOthers) {
  // The process number keeps test programs that run at the same time from sharing the file.
  const std::string file =
      testing::TempDir() + "kwvctl-update-" + std::to_string(getpid()) + ".kwv";
  // An assertion rather than an expectation, because the steps below have nothing to load if this
  // save fails.
  ASSERT_EQ(kwvctl({"save", file, "new-address=7", "t1.name=Piec 1", "t3.correction=-5"}).exitCode,
            0);
  // The same file is read and written in one command, so its texts must be in memory before it is
  // overwritten. The box given on the command line then replaces the loaded one.
  auto r = kwvctl({"--load", file, "save", file, "t2.name=Piec 2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = kwvctl({"-q", "load", file});
  // The stars skip boxes that are not of interest. The new address, the first name and the third
  // correction come from the first save, and only "Piec 2" from the second.
  EXPECT_TRUE(matches(r.out, "Edit30=7\n*Edit34=Piec 1\nEdit35=Piec 2\n*Edit29=-5\n*")) << r.out;

  // A file that is no configuration file gives nothing to send or save.
  std::ofstream(file, std::ios::binary) << "\x89PNG\r\n\x1A\n";
  // The frame must not be printed from the start texts when the load fails: the output is the
  // failure line alone. The exit code is 1, since the command line itself was right.
  r = kwvctl({"--load", file, "--dry-run", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie odczytano danych z pliku ... " + file + "\n");
  EXPECT_NE(r.err.find("cannot load " + file + ": no [EEPROM] section"), std::string::npos)
      << r.err;

  // UTF-8 without a mark: read as UTF-8, with a warning; --strict refuses it.
  std::ofstream(file, std::ios::binary) << "[EEPROM]\nTemperatura1=Kocioł\n";
  r = kwvctl({"load", file});
  EXPECT_EQ(r.exitCode, 0);
  // The name must come back with its "ł" intact. Its two UTF-8 bytes read as Windows-1250 would
  // show as two other characters.
  EXPECT_NE(r.out.find("\nEdit34=Kocioł\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("warning: " + file + ": read as UTF-8"), std::string::npos) << r.err;
  // Reading the file as UTF-8 is a warning like the others, so --strict turns it into exit code 2
  // before a frame is made.
  EXPECT_EQ(kwvctl({"--strict", "--load", file, "--dry-run", "eeprom"}).exitCode, 2);
  std::remove(file.c_str());
}

TEST(Kwvctl, SendsToAPortAndReportsLikeTheWindow) {
  test::PseudoTerminal pty;
  auto r = kwvctl({"--port", pty.path(), "--repeat", "2", "header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Wysłano ramke z danymi\nWysłano ramke z danymi\n");
  // The frame is 12 bytes long, so 24 bytes are two of them, sent back to back with nothing in
  // between.
  EXPECT_EQ(test::hex(pty.read(24)), startFrame(20) + " " + startFrame(20));

  r = kwvctl({"-q", "--port", pty.path(), "--repeat", "3", "header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "") << "quiet";
  // Besides counting three frames of 12 bytes, this takes them off the port so that they do not
  // mix with what later commands send.
  EXPECT_EQ(pty.read(36).size(), 36u);

  r = kwvctl({"-v", "--port", pty.path(), "header.digits"});
  // The star stands for the time taken, which differs from run to run. The report goes to standard
  // error and leaves standard output to the status lines.
  EXPECT_TRUE(matches(r.err, "kwvctl: " + pty.path() + ": " + startFrame(20) + " (sent, * ms)\n"))
      << r.err;
  pty.read(12);

  // Output held up: the frame does not go out whole.
  pty.stopOutput();
  // Five sends are asked for but one failure line is expected: the run ends at the first frame
  // that does not get through. Exit code 3 tells this apart from a port that cannot be opened,
  // which gives 1.
  r = kwvctl({"--port", pty.path(), "--repeat", "5", "eeprom"});
  pty.resumeOutput();
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "Nie wysłano ramki z danymi\n");
  EXPECT_NE(r.err.find("did not go out whole"), std::string::npos) << r.err;
}

TEST(Kwvctl, JsonLinesSayWhatWasSentWhere) {
  test::PseudoTerminal pty;
  // Both sends happen in one process, unlike two separate commands, so the second Auto Test frame
  // can differ from the first.
  auto r = kwvctl({"--json", "--port", pty.path(), "--repeat", "2", "autotest"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  // Compared as parsed objects, so neither the order of the keys nor the spacing matters, but a
  // missing or extra key fails.
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"action":"autotest","button":"SpeedButton21",
      "port":")" + pty.path() + R"(","frame":"00 02 00 03 00 00 00 18 06 00 02 00 26",
      "outcome":"sent","reason":null})"));
  // The data bytes move on from 06 00 02 to 00 06 07, and the checksum follows, from 00 26 to 00
  // 2B.
  EXPECT_EQ(lines[1]["frame"], "00 02 00 03 00 00 00 18 00 06 07 00 2B");

  r = kwvctl({"--json", "--port", "/dev/kwv-none", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["outcome"], "not-opened");
  // No frame went out, so the key stays but its text is empty; the reason takes the place of the
  // null of a successful send.
  EXPECT_EQ(lines[0]["frame"], "");
  EXPECT_EQ(lines[0]["reason"], "cannot open /dev/kwv-none: no such port");

  const std::string file = testing::TempDir() + "kwvctl-json-" + std::to_string(getpid()) + ".kwv";
  // The quotes in the name check the escaping in the JSON line, and the "ł" checks that it carries
  // UTF-8.
  r = kwvctl({"--json", "save", file, "t1.name=Kocioł \"A\""});
  lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"], file);
  EXPECT_EQ(lines[0]["outcome"], "saved");
  EXPECT_EQ(lines[0]["boxes"]["t1.name"], "Kocioł \"A\"");
  // All fourteen boxes are listed, although only one was given on the command line.
  EXPECT_EQ(lines[0]["boxes"].size(), 14u);
  r = kwvctl({"--json", "load", file});
  // What a load reports must equal what the save reported, which checks the way through the file
  // for every box at once.
  EXPECT_EQ(jsonLines(r.out).at(0)["boxes"], lines[0]["boxes"]);

  // Every control character is escaped, DEL and C1 too: a line printed on
  // a terminal cannot drive it.
  r = kwvctl({"--json", "save", file, "t1.name=a\x1B\x7F\xC2\x81z"});
  EXPECT_NE(r.out.find(R"("t1.name":"a\u001b\u007f\u0081z")"), std::string::npos) << r.out;
  // The escapes change only how the line looks: a JSON reader gets the very same text back.
  EXPECT_EQ(jsonLines(r.out).at(0)["boxes"]["t1.name"], "a\x1B\x7F\xC2\x81z");
  std::remove(file.c_str());
  r = kwvctl({"--json", "load", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(jsonLines(r.out).at(0)["outcome"], "not-loaded");
}

TEST(Kwvctl, SavesLoadsAndSendsALoadedConfiguration) {
  const std::string file = testing::TempDir() + "kwvctl-" + std::to_string(getpid()) + ".kwv";
  // The third box is given by its window name and with a leading space, which must be kept in the
  // file as typed.
  auto r = kwvctl({"save", file, "new-address=7", "t1.name=Kocioł", "Edit27= -5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Zapisano dane do pliku ... " + file + "\n");

  r = kwvctl({"load", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The full listing fixes the order scripts see: new address, info, names, then corrections. The
  // names go by channel and not by box number, so Edit37 comes before Edit36 and Edit39 before
  // Edit38.
  EXPECT_EQ(r.out, "Odczytano dane do pliku ... " + file +
                       "\nEdit30=7\nEdit43=123456789012345678901234\nEdit34=Kocioł\n"
                       "Edit35=Temperatura2\nEdit37=Temperatura3\nEdit36=Temperatura4\n"
                       "Edit39=Temperatura5\nEdit38=Temperatura6\nEdit27= -5\nEdit28=0\n"
                       "Edit29=0\nEdit31=0\nEdit32=0\nEdit33=0\n");
  EXPECT_TRUE(kwvctl({"-q", "load", file}).out.starts_with("Edit30=7\n"));

  r = kwvctl({"--load", file, "--dry-run", "eeprom"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // After the 8 header bytes come the new address 7 and the name in Windows-1250, where "ł" is the
  // single byte B3, and then the first filling space.
  EXPECT_TRUE(r.out.starts_with("00 06 00 67 00 00 00 00 07 4B 6F 63 69 6F B3 20")) << r.out;
  // The correction " -5" is sent as FB despite its space, the five others as 00, and 31 32 begins
  // the info text that follows them.
  EXPECT_NE(r.out.find(" FB 00 00 00 00 00 31 32"), std::string::npos) << r.out;
  std::remove(file.c_str());

  r = kwvctl({"load", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie odczytano danych z pliku ... " + file + "\n");
  EXPECT_NE(r.err.find("cannot load " + file), std::string::npos) << r.err;
  r = kwvctl({"--load", file, "--dry-run", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  r = kwvctl({"save", "/nonexistent/dir/x.kwv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie zapisano danych do pliku ... /nonexistent/dir/x.kwv\n");
  // A save without a file name is a mistake in the command line, so it gives 2, where the failed
  // write above gives 1.
  EXPECT_EQ(kwvctl({"save"}).exitCode, 2);
}

// Messages for people follow the user's language: Polish under a Polish
// locale, English otherwise. The status lines are the same exact texts in
// both, and what scripts rely on (JSON, exit codes) does not change.
TEST(Kwvctl, MessagesFollowTheUsersLanguage) {
  // LC_ALL takes precedence over LANG and the other LC_ variables, so this holds whatever locale
  // the tests run under.
  const test::ProcessOptions polish{.vars = {{"LC_ALL", "pl_PL.UTF-8"}}};
  // Standard error is compared whole in both languages, so a changed word in either fails here.
  // The second case gives a warning and an error in one run, and both must be translated.
  const struct {
    std::vector<std::string> args;
    std::string english, inPolish;  // what standard error holds
  } cases[] = {
      {{"--bogus"},
       "kwvctl: unknown option '--bogus'\nTry 'kwvctl --help'.\n",
       "kwvctl: nieznana opcja '--bogus'\nSpróbuj „kwvctl --help”.\n"},
      {{"--port", "/nonexistent/tty", "eeprom", "new-address=300"},
       "kwvctl: warning: new-address holds \"300\", which does not fit its byte (0 to 255), so 44 "
       "is sent\nkwvctl: cannot open /nonexistent/tty: no such port (kwvctl --list-ports lists the "
       "ports there are)\n",
       "kwvctl: uwaga: new-address zawiera \"300\", co nie mieści się w jego bajcie (od 0 do 255), "
       "więc wysłano 44\nkwvctl: nie można otworzyć /nonexistent/tty: nie ma takiego portu (kwvctl "
       "--list-ports wypisuje istniejące porty)\n"},
  };
  for (const auto& c : cases) {
    const auto english = kwvctl(c.args);
    const auto inPolish = runProcess(KWVCTL_PATH, c.args, test::User::Self, polish);
    EXPECT_EQ(english.err, c.english);
    EXPECT_EQ(inPolish.err, c.inPolish);
    EXPECT_EQ(inPolish.exitCode, english.exitCode);
    EXPECT_EQ(inPolish.out, english.out) << "the status lines are the same exact texts";
  }
  // With --json the reason is part of what programs read, so it must stay English under the Polish
  // locale too.
  const std::vector<std::string> json = {"--json", "--port", "/nonexistent/tty", "eeprom"};
  const auto english = kwvctl(json);
  const auto inPolish = runProcess(KWVCTL_PATH, json, test::User::Self, polish);
  EXPECT_EQ(inPolish.out, english.out);
  EXPECT_NE(english.out.find("\"cannot open /nonexistent/tty: no such port\""), std::string::npos)
      << english.out;
}

// A save without --load over a file that exists warns that the boxes not
// given replace what the file holds for them, and how to keep them.
TEST(Kwvctl, ASaveOverAFileWithoutLoadSaysHowToKeepItsBoxes) {
  const std::string file = testing::TempDir() + "kwvctl-keep-" + std::to_string(getpid()) + ".kwv";
  // A file left from an earlier run with the same process number would set off the warning that
  // the first save must not give.
  std::remove(file.c_str());
  // Of the fourteen boxes one is given on the command line, which leaves the 13 named here.
  const std::string warning = "kwvctl: warning: " + file +
                              " exists: the boxes not given (13) are saved with their start "
                              "texts, replacing what it holds; to keep them, add --load " +
                              file + "\n";
  EXPECT_EQ(kwvctl({"-q", "save", file, "t1.name=Piec 1"}).err, "") << "a new file";
  EXPECT_EQ(kwvctl({"save", file, "new-address=7"}).err, warning);
  EXPECT_EQ(kwvctl({"--load", file, "save", file, "t2.name=Piec 2"}).err, "");
  // The address 7 comes from the second save and must have lived through the third, which loaded
  // the file first.
  const auto loaded = kwvctl({"-q", "load", file}).out;
  EXPECT_NE(loaded.find("Edit30=7"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("Piec 2"), std::string::npos) << loaded;
  // A warning, not a refusal: --strict saves as before, and -q says nothing.
  EXPECT_EQ(kwvctl({"--strict", "save", file, "t2.name=x"}).exitCode, 0);
  EXPECT_EQ(kwvctl({"-q", "save", file, "t2.name=x"}).err, "");
  std::remove(file.c_str());
}

TEST(Kwvctl, ALoadShownOnATerminalCannotDriveIt) {
  const std::string file = testing::TempDir() + "kwvctl-esc-" + std::to_string(getpid()) + ".kwv";
  // The text holds a title change, a screen clear and the byte 9B, which some terminals take as
  // the start of a control sequence. The literal is split after \x9B because the digits 31 would
  // otherwise be read as part of the hex escape.
  std::ofstream(file, std::ios::binary) << "[EEPROM]\nInfo=\x1B]0;owned\x07\x1B[2J\x9B"
                                           "31m\n";
  test::PseudoTerminal terminal;
  // The program must see a terminal as its standard output here, so the test starts it by hand
  // with the pseudo terminal in that place.
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(terminal.path().c_str(), O_WRONLY | O_NOCTTY);
    ::dup2(out, STDOUT_FILENO);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::execl(KWVCTL_PATH, KWVCTL_PATH, "-q", "load", file.c_str(), nullptr);
    // Reached only if the program could not be started. _exit leaves at once, without running the
    // exit handlers or flushing the buffers copied from the test process.
    _exit(127);
  }
  int status = 0;
  // The child has ended before the terminal is read, so nothing it shows can arrive after the
  // check.
  waitpid(child, &status, 0);
  const auto shown = terminal.readAll();
  const std::string text(shown.begin(), shown.end());
  // The escape bytes appear as visible text. The byte 9B is "›" in Windows-1250, so it is shown as
  // that character and no longer acts as a control.
  EXPECT_NE(text.find("Edit43=\\x1B]0;owned\\x07\\x1B[2J›31m"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  std::remove(file.c_str());

  // Into a pipe the text goes out as it is, for scripts.
  std::ofstream(file, std::ios::binary) << "[EEPROM]\nInfo=a\tb\n";
  EXPECT_NE(kwvctl({"-q", "load", file}).out.find("Edit43=a\tb\n"), std::string::npos);
  std::remove(file.c_str());
}

// Texts from outside (file and port names, a lock file's program) reach
// standard error escaped, and a JSON line stays valid UTF-8 whatever bytes
// a file name holds.
TEST(Kwvctl, OutsideTextsCannotDriveATerminalAndJsonStaysValid) {
  const std::string escape = "\x1B]0;PWNED\x07";
  test::PseudoTerminal pty;
  // The lock names the test's own process, which is alive, so it cannot be taken for one left
  // behind. The escape sequence stands where the program's name goes.
  std::ofstream(pty.lockFile()) << "      " << getpid() << " " << escape << " root\n";
  const std::vector<std::vector<std::string>> lines = {
      {"save", "/nonexistent/" + escape + ".kwv"},
      {"--port", "/dev/kwv-" + escape, "eeprom"},
      {"--port", pty.path(), "eeprom"},
      {"-n", "row1.text", "row1.text=" + std::string(14, 'x') + "\x1B[2J"},
  };
  for (const auto& args : lines) {
    const auto r = kwvctl(args);
    // Without this a command that printed nothing would pass the two checks below.
    EXPECT_NE(r.err, "") << args[1];
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  }
  std::remove(pty.lockFile().c_str());

  const auto r = kwvctl({"--json", "load", "/nonexistent/\xFF\xC0." + escape});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(jsonLines(r.out).size(), 1u) << r.out;
  // FF and C0 cannot occur in UTF-8, so they are written out as the visible text \xFF and \xC0.
  // The escape character is valid in JSON once escaped, so the reader gets it back unchanged.
  EXPECT_EQ(jsonLines(r.out)[0]["file"], "/nonexistent/\\xFF\\xC0.\x1B]0;PWNED\x07");
}

// The port list: a table whose first line names its columns, or one JSON
// object a port without it.
TEST(Kwvctl, ThePortListNamesItsColumnsExceptInJson) {
  const auto table = kwvctl({"--list-ports"});
  const auto json = kwvctl({"--list-ports", "--json"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::istringstream lines(table.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  if (rows.empty()) GTEST_SKIP() << "this machine reports no serial ports";
  EXPECT_EQ(rows[0], "name\tpath\tby-id\tids\tmanufacturer\tproduct\tserial\trights");
  // Seven tabs separate the eight columns, so a port without a serial number, say, must still
  // leave its column in place, and no value may bring in a tab of its own.
  for (const auto& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 7) << row;
  const auto objects = jsonLines(json.out);
  // The table has one line more than there are ports, its heading, which JSON leaves out.
  EXPECT_EQ(objects.size(), rows.size() - 1) << json.out;
  for (const auto& object : objects) EXPECT_TRUE(object.contains("path")) << object.dump();
}

// Whatever fails inside kwvctl ends it with its reason and status 1, never
// an abort; --json gives a line for a failed --load as for a failed load.
TEST(Kwvctl, EveryFailureEndsWithItsReason) {
  for (const std::string what : {"injected failure", "int"}) {
    // The preloaded library takes from KWV_THROW what to throw. For "int" a general message is
    // expected, since there is no text to report; otherwise the given text must come through.
    const auto r = runProcess(KWVCTL_PATH, {"--list-ports"}, test::User::Self,
                              {.preload = THROW_SHIM, .vars = {{"KWV_THROW", what}}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, what == "int" ? "kwvctl: an unexpected failure\n" : "kwvctl: " + what + "\n");
  }
  // The load fails before the dry run has a frame to print, so the one JSON line is about the
  // file.
  const auto r = kwvctl({"--json", "--load", "/nonexistent/site.kwv", "-n", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0]["file"], "/nonexistent/site.kwv");
  EXPECT_EQ(lines[0]["outcome"], "not-loaded");
  EXPECT_EQ(lines[0]["reason"], "no such file");
}

// The README's first command, without a display: it says so and what to
// do, before it installs or builds anything.
TEST(StartScript, WithoutADisplaySaysWhatToDoBeforeBuilding) {
  // The variables are removed for the script alone, so the check also works when the tests are
  // started from a desktop session. The ten seconds keep a script that does begin to build from
  // holding up the run.
  const auto r = runProcess("/usr/bin/env",
                            {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                             "bash", KWV_SOURCE_DIR "/scripts/run.sh"},
                            test::User::Self, {.timeout = std::chrono::seconds(10)});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(r.err.starts_with("No display to show the window on")) << r.err;
  EXPECT_NE(r.err.find("-DKWV_WINDOW=OFF"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "nothing installed or built";
}

TEST(Kwvctl, HelpManPageAndReadmeAgreeWithTheProgram) {
  const auto help = kwvctl({"--help"}).out;
  // A file that cannot be opened gives an empty text, so the searches below fail instead of
  // passing unnoticed.
  const auto read = [](const char* path) {
    std::ifstream in(std::string(KWV_SOURCE_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The manual page writes "-" as "\-".
  auto man = read("tools/man/kwvctl.1");
  // Only the backslash is erased, so the search goes on from the hyphen now at the same place:
  // "\-\-port" becomes "--port" in two steps.
  for (auto at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at)) {
    man.erase(at, 1);
  }
  const auto readme = read("README.md");
  for (const auto& g : boxGroups()) {
    EXPECT_NE(help.find(g.pattern), std::string::npos) << g.pattern;
    EXPECT_NE(man.find(g.pattern), std::string::npos) << g.pattern;
    EXPECT_NE(readme.find(g.pattern), std::string::npos) << g.pattern;
  }
  for (auto at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    // The name ends at the first character that is neither a small letter nor a hyphen, so
    // "--address=7" would give "--address".
    const auto end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    if (end == at + 2) continue;  // "--" alone
    const auto option = help.substr(at, end - at);
    EXPECT_NE(man.find(option), std::string::npos) << option;
  }
  // 130 and 143 are 128 plus the signal numbers of SIGINT (2) and SIGTERM (15). The spaces around
  // 3 keep the 3 inside those two from counting.
  for (const char* code : {"130", "143", "  3  "}) {
    EXPECT_NE(help.find(code), std::string::npos) << code;
  }
  // Both fit a terminal of 80 columns (man says so when a table does not).
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Counts characters and not bytes: UTF-8 bytes after the first have the form 10xxxxxx and are
    // left out, so the two bytes of "ł" count as one.
    const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(characters, 80) << line;
  }
  // The width is fixed because man otherwise takes it from the terminal. The warnings go to
  // standard error, so a table too wide for 80 columns shows there even if man ends with 0.
  const auto manPage =
      runProcess("/usr/bin/env", {"MANWIDTH=80", "man", "--warnings", "-l",
                                  std::string(KWV_SOURCE_DIR) + "/tools/man/kwvctl.1"});
  EXPECT_EQ(manPage.exitCode, 0) << manPage.err;
  EXPECT_EQ(manPage.err, "");
}

}  // namespace
}  // namespace kwv
