// The command-line front end, run as a process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "frame_cases.h"
#include "process.h"
#include "pseudo_terminal.h"

namespace kwv {
namespace {

using test::runProcess;

test::ProcessResult kwvctl(const std::vector<std::string>& args) {
  return runProcess(KWVCTL_PATH, args);
}

const std::string& startFrame(int button) {
  for (const auto& [b, frame] : test::startTextFrames()) {
    if (b == button) return frame;
  }
  throw std::out_of_range("no frame");
}

TEST(Kwvctl, DryRunPrintsTheFrameOfEveryActionName) {
  const std::pair<const char*, int> actions[] = {
      {"SpeedButton1", 1},   {"row1.digits", 1},  {"row1.text", 2},      {"row1.number", 3},
      {"row4.digits", 10},   {"row6.number", 18}, {"SpeedButton17", 17}, {"eeprom", 19},
      {"header.digits", 20}, {"autotest", 21},    {"header.text", 22},   {"header.number", 23},
  };
  for (const auto& [action, button] : actions) {
    const auto r = kwvctl({"--dry-run", action});
    EXPECT_EQ(r.exitCode, 0) << action << r.err;
    EXPECT_EQ(r.out, startFrame(button) + "\n") << action;
  }
}

TEST(Kwvctl, BoxesAddressAndRepeat) {
  auto r = kwvctl({"--dry-run", "--address", "255", "row1.text", "Edit3=Łódź"});
  EXPECT_EQ(r.out, "FF 02 00 0C 00 00 00 25 A3 F3 64 9F 20 20 20 20 20 20 20 20 04 CC\n");
  // A box set on the command line is not held to its typing limit.
  r = kwvctl({"--dry-run", "eeprom", "Edit30=0x0F", "Edit27=-5", "Edit35=ABCDEFGHIJKLMN"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("00 06 00 67 00 00 00 00 0F 54"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(test::asciiHex("ABCDEFGHIJKLTemperatura3")), std::string::npos);
  EXPECT_NE(r.out.find(" FB 00 00 00 00 00 31"), std::string::npos);
  r = kwvctl({"--dry-run", "--repeat", "3", "autotest"});
  EXPECT_EQ(r.out,
            "00 02 00 03 00 00 00 18 06 00 02 00 26\n"
            "00 02 00 03 00 00 00 18 00 06 07 00 2B\n"
            "00 02 00 03 00 00 00 18 05 05 08 00 30\n");
}

TEST(Kwvctl, UsageErrorsExitWithTwoAndSayWhy) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "no action"},
      {{"--dry-run", "row7.text"}, "unknown action 'row7.text'"},
      {{"--dry-run", "SpeedButton24"}, "unknown action"},
      {{"--dry-run", "row1.text", "Edit44=x"}, "unknown box 'Edit44'"},
      {{"--dry-run", "row1.text", "Edit3"}, "BOX=TEXT"},
      {{"--dry-run", "row1.text", "Edit3=snow☃"}, "Edit3"},
      {{"--port", "pts/☃", "row1.text"}, "Edit25"},
      {{"--bogus", "row1.text"}, "unknown option '--bogus'"},
      {{"--port"}, "--port needs a value"},
      {{"--repeat", "0", "autotest"}, "--repeat"},
      {{"--repeat", "x", "autotest"}, "--repeat"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = kwvctl(args);
    EXPECT_EQ(r.exitCode, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Kwvctl, SendsToAPortAndReportsLikeTheWindow) {
  test::PseudoTerminal pty;
  auto r = kwvctl({"--port", pty.path(), "--repeat", "2", "header.digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Wysłano ramke z danymi\nWysłano ramke z danymi\n");
  EXPECT_EQ(test::hex(pty.read(24)), startFrame(20) + " " + startFrame(20));

  r = kwvctl({"--port", "/nonexistent/tty", "--repeat", "5", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie można otworzyc portu\n");
}

TEST(Kwvctl, SavesLoadsAndSendsALoadedConfiguration) {
  const std::string file = testing::TempDir() + "kwvctl-" + std::to_string(getpid()) + ".kwv";
  auto r = kwvctl({"save", file, "Edit30=7", "Edit34=Kocioł", "Edit27= -5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Zapisano dane do pliku ...\n");

  r = kwvctl({"load", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Edit30=7\nEdit43=123456789012345678901234\nEdit34=Kocioł\nEdit35=Temperatura2\n"
            "Edit37=Temperatura3\nEdit36=Temperatura4\nEdit39=Temperatura5\n"
            "Edit38=Temperatura6\nEdit27= -5\nEdit28=0\nEdit29=0\nEdit31=0\nEdit32=0\n"
            "Edit33=0\n");

  r = kwvctl({"--load", file, "--dry-run", "eeprom"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("00 06 00 67 00 00 00 00 07 4B 6F 63 69 6F B3 20")) << r.out;
  EXPECT_NE(r.out.find(" FB 00 00 00 00 00 31 32"), std::string::npos) << r.out;
  std::remove(file.c_str());

  r = kwvctl({"load", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie odczytano danych z pliku ...\n");
  r = kwvctl({"--load", file, "--dry-run", "eeprom"});
  EXPECT_EQ(r.exitCode, 1);
  r = kwvctl({"save", "/nonexistent/dir/x.kwv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Nie zapisano danych do pliku ...\n");
  EXPECT_EQ(kwvctl({"save"}).exitCode, 2);
  EXPECT_EQ(kwvctl({"load", file, "extra"}).exitCode, 2);
}

TEST(Kwvctl, HelpAndPortList) {
  auto r = kwvctl({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  r = kwvctl({"--list-ports"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace kwv
