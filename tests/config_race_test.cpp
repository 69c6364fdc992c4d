// Saves and loads of one file at once, on Linux: real processes on real
// files, on tmpfs and on a disk, by rename and in place, some held at one
// step of a save by a preloaded shim as a slow scheduler would hold them.
// What counts: every save that reports success has its change in the file,
// a save that cannot keep another's change says so, and no load reads a
// file half written.
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "config_fixture.h"
#include "file_io.h"
#include "ini_text.h"
#include "process.h"

namespace kwv {
namespace {

using test::readBytes;
using test::writeBytes;
namespace fs = std::filesystem;

constexpr long kTmpfsMagic = 0x01021994;

// A folder of the test's own on tmpfs or on a disk; empty when the machine
// has none of that kind where the test looks.
fs::path raceFolder(bool tmpfs) {
  const fs::path base = tmpfs ? fs::path("/dev/shm") : fs::current_path();
  struct statfs st {};
  if (statfs(base.c_str(), &st) != 0 || (st.f_type == kTmpfsMagic) != tmpfs) return {};
  const auto folder = base / ("kwv-race-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  return folder;
}

// The exit codes of a change through the file layer.
enum Outcome { kSaved = 0, kOtherFailure = 1, kToldChanged = 3 };

// One change through the file layer, as a program saves that read the file
// before: the file read, one key set, and the result written over what was
// read. In one transaction (the file held from the read to the write) or
// not, when another save may come in between and the write must notice.
int saveOneChange(const fs::path& file, std::string_view key, std::string_view value,
                  bool transaction) {
  HeldFile held;
  if (transaction && !held.take(file)) return kOtherFailure;
  std::string old;
  if (!readRegularFile(file, old, transaction ? &held : nullptr)) return kOtherFailure;
  IniText ini(old);
  ini.set("EEPROM", key, value);
  const auto saved = writeFile(file, ini.bytes(), old, transaction ? &held : nullptr);
  if (saved) return kSaved;
  return saved.error.kind == FileFailure::Changed ? kToldChanged : kOtherFailure;
}

struct Tally {
  int rounds = 0, saved = 0, lost = 0, told = 0, other = 0;
};

// Counts one save's outcome against the file it left.
void judge(Tally& tally, int exitCode, const std::string& file, std::string_view key,
           std::string_view value) {
  if (exitCode == kSaved) {
    ++tally.saved;
    if (IniText(file).value("EEPROM", key) != value) ++tally.lost;
  } else if (exitCode == kToldChanged) {
    ++tally.told;
  } else {
    ++tally.other;
  }
}

struct Site {
  bool tmpfs;
  bool inPlace;
};

class SavesAtOnce : public testing::TestWithParam<Site> {};

// Hundreds of rounds of two processes that each read the file, set a key
// of their own and save: one in a transaction, the other comparing with
// what it read. Neither change is ever lost unseen: a save that succeeded
// has its key in the file, one that did not was told the file changed.
TEST_P(SavesAtOnce, NeitherChangeIsLostUnseen) {
  const auto [tmpfs, inPlace] = GetParam();
  const auto folder = raceFolder(tmpfs);
  if (folder.empty()) GTEST_SKIP() << "no folder on " << (tmpfs ? "tmpfs" : "a disk") << " here";
  const auto file = folder / "site.kwv";
  Tally tally;
  const char* rounds = std::getenv("KWV_RACE_ROUNDS");  // more for bench/save-race.sh
  for (int round = 0; round < (rounds ? std::atoi(rounds) : 100); ++round) {
    writeBytes(file, "[EEPROM]\r\nAdres=1\r\n");
    if (inPlace) fs::create_hard_link(file, folder / "second-name.kwv");
    const std::string value = std::to_string(round);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      children[k] = fork();
      if (children[k] == 0) {
        char go;
        close(gate[1]);
        (void)!read(gate[0], &go, 1);  // both start at once, when the gate closes
        _exit(saveOneChange(file, k == 0 ? "Temperatura1" : "Temperatura2", value, k == 0));
      }
    }
    close(gate[0]);
    close(gate[1]);
    int codes[2];
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      waitpid(children[k], &status, 0);
      codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : kOtherFailure;
    }
    const std::string left = readBytes(file);
    judge(tally, codes[0], left, "Temperatura1", value);
    judge(tally, codes[1], left, "Temperatura2", value);
    ++tally.rounds;
    fs::remove(folder / "second-name.kwv");
  }
  fs::remove_all(folder);
  std::cout << "saves at once, " << (tmpfs ? "tmpfs" : "disk") << ", "
            << (inPlace ? "in place" : "by rename") << ": " << tally.rounds << " rounds, "
            << tally.saved << " saved, " << tally.lost << " lost, " << tally.told << " told\n";
  EXPECT_EQ(tally.lost, 0) << tally.saved << " saved";
  EXPECT_EQ(tally.other, 0);
  EXPECT_EQ(tally.saved + tally.told, 2 * tally.rounds);
}

INSTANTIATE_TEST_SUITE_P(OnTmpfsAndDisk, SavesAtOnce,
                         testing::Values(Site{true, false}, Site{true, true}, Site{false, false},
                                         Site{false, true}),
                         [](const testing::TestParamInfo<Site>& site) {
                           return std::string(site.param.tmpfs ? "Tmpfs" : "Disk") +
                                  (site.param.inPlace ? "InPlace" : "ByRename");
                         });

// "kwvctl --load FILE save FILE BOX" held half a second before the first
// call named `step`; returns once it has got there (the shim's mark made),
// or fails the test after ten seconds.
std::unique_ptr<test::ChildProcess> heldSave(const fs::path& file, const std::string& box,
                                             const char* step) {
  const auto mark = file.parent_path() / "held";
  fs::remove(mark);
  auto save = std::make_unique<test::ChildProcess>(
      KWVCTL_PATH, std::vector<std::string>{"--load", file.string(), "save", file.string(), box},
      test::User::Self,
      test::ProcessOptions{.preload = DELAY_CALLS_SHIM,
                           .vars = {{"KWV_DELAY_CALLS", step},
                                    {"KWV_DELAY_US", "500000"},
                                    {"KWV_DELAY_FIRST", "1"},
                                    {"KWV_DELAY_MARK", mark.string()}}});
  for (int i = 0; i < 500 && !fs::exists(mark); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(mark)) << "the held save never reached " << step;
  return save;
}

class ASaveHeld : public testing::TestWithParam<bool> {};

// The README's own pattern, two "kwvctl --load F save F" at once, with the
// first held for half a second at one step of its save: reading the file,
// writing, flushing, renaming, truncating, and before it takes the lock. The second,
// started once the first waits there, never takes the first's change away,
// nor the first the second's: both are saved.
TEST_P(ASaveHeld, AtAnyStepLosesNoOtherSave) {
  const bool inPlace = GetParam();
  const auto folder = raceFolder(false);
  if (folder.empty()) GTEST_SKIP() << "no folder on a disk here";
  const auto file = folder / "site.kwv";
  const std::vector<const char*> steps =
      inPlace ? std::vector<const char*>{"pread", "read", "pwrite", "ftruncate", "fsync", "flock"}
              : std::vector<const char*>{"pread", "pwrite", "fsync", "renameat", "flock"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    writeBytes(file, "[EEPROM]\r\nAdres=1\r\nInfo=" + std::string(100, 'i') + "\r\n");
    if (inPlace) fs::create_hard_link(file, folder / "second-name.kwv");
    const auto held = heldSave(file, "t1.name=held", step);
    ASSERT_FALSE(HasFailure());
    const auto other = test::runProcess(
        KWVCTL_PATH, {"--load", file.string(), "save", file.string(), "t2.name=other"});
    EXPECT_EQ(held->wait(), 0);
    EXPECT_EQ(other.exitCode, 0) << other.err;
    const IniText left(readBytes(file));
    EXPECT_EQ(left.value("EEPROM", "Temperatura1"), "held");
    EXPECT_EQ(left.value("EEPROM", "Temperatura2"), "other");
    fs::remove(folder / "second-name.kwv");
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(ByRenameAndInPlace, ASaveHeld, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& inPlace) {
                           return std::string(inPlace.param ? "InPlace" : "ByRename");
                         });

// A file written in place (it has a second name) whose save is held between
// its write and its truncation: a load meanwhile reads the old file or the
// new one whole, never the new start before the old end.
TEST(LoadsAtOnce, NeverReadAFileHalfWrittenInPlace) {
  const auto folder = raceFolder(false);
  if (folder.empty()) GTEST_SKIP() << "no folder on a disk here";
  const auto file = folder / "site.kwv";
  const std::string before = "[EEPROM]\r\nAdres=1\r\nInfo=" + std::string(600, 'o') + "\r\n";
  writeBytes(file, before);
  fs::create_hard_link(file, folder / "second-name.kwv");
  const auto save = heldSave(file, "info=short", "ftruncate");
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> reads;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
       std::chrono::steady_clock::now() < end;) {
    std::string bytes;
    ASSERT_TRUE(readRegularFile(file, bytes));
    reads.push_back(std::move(bytes));
  }
  EXPECT_EQ(save->wait(), 0);
  const std::string after = readBytes(file);
  EXPECT_EQ(IniText(after).value("EEPROM", "Info"), "short");
  const auto torn = std::count_if(reads.begin(), reads.end(), [&](const std::string& read) {
    return read != before && read != after;
  });
  EXPECT_EQ(torn, 0) << "of " << reads.size() << " reads";
  fs::remove_all(folder);
}

// An editor's save by rename while this tool writes the file in place
// (held before its write): the name leads to the editor's file, whose
// content stays, and the save fails instead of saying "Zapisano"; the
// file's other name keeps its old content.
TEST(ASaveInPlace, ThatLosesItsNameMeanwhileFailsAndPutsTheOldBytesBack) {
  const auto folder = raceFolder(false);
  if (folder.empty()) GTEST_SKIP() << "no folder on a disk here";
  const auto file = folder / "site.kwv";
  const std::string before = "[EEPROM]\r\nAdres=1\r\n";
  const std::string editors = "[EEPROM]\r\nAdres=5\r\n; the editor's\r\n";
  writeBytes(file, before);
  fs::create_hard_link(file, folder / "second-name.kwv");
  const auto save = heldSave(file, "new-address=9", "pwrite");
  ASSERT_FALSE(HasFailure());
  writeBytes(folder / "editor.tmp", editors);
  fs::rename(folder / "editor.tmp", file);
  EXPECT_EQ(save->wait(), 1) << "the save failed";
  EXPECT_EQ(readBytes(file), editors);
  EXPECT_EQ(readBytes(folder / "second-name.kwv"), before);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kwv
