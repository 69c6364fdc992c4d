// What the buttons do, the same in every window: the actions on a panel
// without a window, over a pseudo-terminal.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "actions.h"
#include "boxes.h"
#include "config_fixture.h"
#include "memory_panel.h"
#include "messages.h"
#include "pseudo_terminal.h"
#include "status_line.h"

namespace kwv {
namespace {

// Clicks on a panel, with what they write to standard error kept.
class Clicks {
 public:
  explicit Clicks(Panel& panel) : actions_(panel) {}
  ~Clicks() { std::cerr.rdbuf(stderr_); }
  Clicks(const Clicks&) = delete;
  Clicks& operator=(const Clicks&) = delete;

  // The click's reason, beside the status line.
  std::string click(int button) {
    actions_.click(button);
    return actions_.reason();
  }
  std::string told() const { return told_.str(); }
  StatusTone tone() const { return actions_.tone(); }

 private:
  std::ostringstream told_;
  std::streambuf* const stderr_ = std::cerr.rdbuf(told_.rdbuf());
  Actions actions_;
};

// What the clicks wrote to standard error.
std::string toldOn(MemoryPanel& panel, const std::vector<int>& buttons) {
  Clicks clicks(panel);
  for (const int button : buttons) clicks.click(button);
  return clicks.told();
}

// A send's status line: that the port opened, while it is open and before
// the frame goes out; then whether the frame went out. A port that does
// not open leaves only that.
TEST(Actions, TheStatusLineFollowsASend) {
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  bool openAndNothingSent = false;
  panel.onStatus = [&](std::string_view text) {
    if (text == status::kPortOpened) {
      openAndNothingSent =
          pty.lockFileExists() && pty.readAll(std::chrono::milliseconds(0)).empty();
    }
  };
  toldOn(panel, {20});
  EXPECT_TRUE(openAndNothingSent);
  EXPECT_EQ(panel.statusHistory(), (std::vector<std::string>{std::string(status::kPortOpened),
                                                             std::string(status::kFrameSent)}));
  EXPECT_EQ(pty.read(12).size(), 12u);

  panel.setBoxText(kPortBox, pty.path() + "-gone");
  toldOn(panel, {20, kConfigurationButton});
  const std::string notOpened =
      std::string(status::kPortNotOpened) + " — " + pty.path() + "-gone: no such port";
  EXPECT_EQ(panel.statusHistory(),
            (std::vector<std::string>{std::string(status::kPortOpened),
                                      std::string(status::kFrameSent), notOpened, notOpened}));
}

// Messages in Polish while one lives, as the window shows them.
struct InPolish {
  InPolish() { useMessages(MessageLanguage::Polish); }
  ~InPolish() { useMessages(MessageLanguage::English); }
};

// The status line keeps its status text first, exactly, and then says what
// went out otherwise than typed, or why nothing went out, in Polish and
// naming the boxes as the window labels them; its tone tells a warning and
// a failure apart from a success.
TEST(Actions, TheStatusLineSaysWhatWentOutOtherwiseAndWhyNothingWent) {
  const InPolish polish;
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  Clicks clicks(panel);
  clicks.click(kConfigurationButton);
  EXPECT_EQ(panel.status(), status::kFrameSent);
  EXPECT_EQ(clicks.tone(), StatusTone::Done);

  const struct {
    std::string_view box, text;
  } typed[] = {{kAddressBox, "5a"},
               {kNewAddressBox, "300"},
               {kChannels[0].correctionBox, "300"},
               {kChannels[1].correctionBox, "1,5"},
               {kChannels[2].correctionBox, "128"},
               {kChannels[1].nameBox, "Zbiornik g\xB3\xF3wny wody"}};
  for (const auto& t : typed) panel.setBoxText(t.box, t.text);
  const std::string reason = clicks.click(kConfigurationButton);
  EXPECT_EQ(panel.status(),
            "Wysłano ramke z danymi — uwaga: Adres „5a” wysłano jako 1; Adres Nowy 300 wysłano "
            "jako 44; Nazwa T2 „Zbiornik główny wody” wysłano jako „Zbiornik głó”; Korekta T1 "
            "300 wysłano jako 44; Korekta T2 „1,5” wysłano jako 0; Korekta T3 128 wysłano jako "
            "-128");
  EXPECT_EQ(clicks.tone(), StatusTone::Warning);
  EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 5) << "the tooltip: one line each";
  EXPECT_EQ(pty.read(113).size(), 113u);

  panel.setBoxText(kPortBox, pty.path() + "-gone");
  EXPECT_EQ(clicks.click(20), "nie można otworzyć " + pty.path() + "-gone: nie ma takiego portu");
  EXPECT_EQ(panel.status(),
            "Nie można otworzyc portu — " + pty.path() + "-gone: nie ma takiego portu");
  EXPECT_EQ(clicks.tone(), StatusTone::Failure);
}

// The status line says only that a frame did not go out whole; why goes to
// standard error, one line, as for a port that did not open. A frame that
// went out says nothing there.
TEST(Actions, AFrameThatDidNotGoOutWholeIsToldOnStandardError) {
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  EXPECT_EQ(toldOn(panel, {20, kAutoTestButton, kConfigurationButton}), "");
  EXPECT_EQ(pty.read(12 + 13 + 113).size(), 138u);

  panel.onStatus = [&](std::string_view text) {
    if (text == status::kPortOpened) pty.closeMaster();  // the device goes away
  };
  EXPECT_EQ(toldOn(panel, {kConfigurationButton}),
            "kwv3r5n84h-programer: " + pty.path() +
                ": the frame did not go out whole: the line hung up (input/output error)\n");
  EXPECT_EQ(panel.status(),
            std::string(status::kFrameNotSent) + " — " + pty.path() +
                ": the frame did not go out whole: the line hung up (input/output error)");
}

// A frame sent without a lock file of our own (here none can be written,
// under a file size limit of 0) says so on standard error, as a warning.
TEST(Actions, APortUsedWithoutALockFileIsToldOnStandardError) {
  test::PseudoTerminal pty;
  MemoryPanel panel;
  panel.setBoxText(kPortBox, pty.path());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::string told = toldOn(panel, {20});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(told, "kwv3r5n84h-programer: warning: " + pty.path() +
                      ": no lock file could be made in /var/lock, so programs that look only for "
                      "one cannot see that the port is in use\n");
  EXPECT_EQ(panel.status(), std::string(status::kFrameSent) + " — uwaga: " + pty.path() +
                                ": no lock file could be made in /var/lock, so programs that "
                                "look only for one cannot see that the port is in use");
  EXPECT_EQ(pty.read(12).size(), 12u);
}

using ActionsOnFiles = test::ConfigTest;

// The diskette and the open folder: the status line says how a save or a
// load went; the reason says why it failed, or what to doubt of it, with
// the file's name. A cancelled dialog changes nothing.
TEST_F(ActionsOnFiles, TheStatusLineAndTheReasonSayHowItWent) {
  using test::name;
  const auto file = dir / "a.kwv";
  Clicks clicks(panel);
  panel.fileAnswers = {std::nullopt, std::nullopt};
  EXPECT_EQ(clicks.click(kSaveButton), "");
  EXPECT_EQ(clicks.click(kLoadButton), "");
  EXPECT_TRUE(panel.statusHistory().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  panel.setBoxText("Edit34", "Saved");
  const auto nowhere = dir / "missing" / "a.kwv";
  panel.fileAnswers = {name(nowhere), name(file)};
  EXPECT_TRUE(clicks.click(kSaveButton).starts_with("cannot save " + name(nowhere) + ": "));
  EXPECT_TRUE(panel.status().starts_with(std::string(status::kNotSaved) + " — a.kwv — "));
  EXPECT_EQ(clicks.tone(), StatusTone::Failure);
  EXPECT_EQ(clicks.click(kSaveButton), "");
  EXPECT_EQ(panel.status(), std::string(status::kSaved) + " — a.kwv");
  EXPECT_EQ(clicks.tone(), StatusTone::Done);

  panel.setBoxText("Edit34", "Changed");
  panel.fileAnswers = {name(dir / "nothing-here.kwv"), name(dir), name(file)};
  EXPECT_EQ(clicks.click(kLoadButton),
            "cannot load " + name(dir / "nothing-here.kwv") + ": no such file");
  EXPECT_EQ(panel.status(), std::string(status::kNotLoaded) + " — nothing-here.kwv — no such file");
  EXPECT_TRUE(clicks.click(kLoadButton).starts_with("cannot load " + name(dir) + ": "))
      << "a folder: the system's reason";
  EXPECT_TRUE(panel.status().starts_with(status::kNotLoaded));
  EXPECT_EQ(panel.boxText("Edit34"), "Changed") << "a failed load changes no box";
  EXPECT_FALSE(std::filesystem::exists(dir / "nothing-here.kwv"));
  EXPECT_EQ(clicks.click(kLoadButton), "");
  EXPECT_EQ(panel.status(), std::string(status::kLoaded) + " — a.kwv");
  EXPECT_EQ(panel.boxText("Edit34"), "Saved");

  // A doubt about a file loaded is told with its name, as a warning.
  test::writeBytes(file, "[EEPROM]\r\nTemperatura1=Kocio\xC5\x82\r\n");
  panel.fileAnswers = {name(file)};
  EXPECT_TRUE(clicks.click(kLoadButton).starts_with(name(file) + ": read as UTF-8"));
  EXPECT_TRUE(
      panel.status().starts_with(std::string(status::kLoaded) + " — a.kwv — uwaga: read as UTF-8"));
  EXPECT_EQ(clicks.tone(), StatusTone::Warning);
  EXPECT_NE(
      clicks.told().find("\nkwv3r5n84h-programer: warning: " + name(file) + ": read as UTF-8"),
      std::string::npos)
      << clicks.told();
}

// A save over the file the window last loaded or saved, which another
// program has changed since: where the save would overwrite a value that
// program wrote, the operator is asked first, in Polish, with what would be
// overwritten; a cancel changes nothing. A change the save keeps anyway
// (another section) asks nothing, nor does a save to another file; a
// change made while the question was open fails the save.
TEST_F(ActionsOnFiles, ASaveOverAChangedFileAsksFirst) {
  using test::name;
  using test::readBytes;
  using test::writeBytes;
  const auto file = dir / "site.kwv";
  writeBytes(file, "[EEPROM]\r\nTemperatura1=Piec 1\r\n");
  Clicks clicks(panel);
  panel.fileAnswers = {name(file)};
  clicks.click(kLoadButton);
  panel.setBoxText("Edit30", "7");  // the operator's change

  const std::string theirs = "[EEPROM]\r\nTemperatura1=Piec \xC5\x82\r\n";  // another program's
  writeBytes(file, theirs);
  panel.setStatus("before");
  panel.fileAnswers = {name(file)};
  panel.confirmAnswers = {false};
  EXPECT_EQ(clicks.click(kSaveButton), "");
  ASSERT_EQ(panel.questions.size(), 1u);
  EXPECT_EQ(panel.questions[0],
            "Plik " + name(file) +
                " został zmieniony przez inny program, odkąd to okno go wczytało lub zapisało. "
                "Zapis zastąpi w nim:\n\nTemperatura1: „Piec ł” → „Piec 1”\n\nZapisać mimo to?");
  EXPECT_EQ(readBytes(file), theirs) << "a cancel changes nothing";
  EXPECT_EQ(panel.status(), "before");

  panel.fileAnswers = {name(file)};
  panel.confirmAnswers = {true};
  EXPECT_EQ(clicks.click(kSaveButton), "");
  EXPECT_EQ(panel.status(), std::string(status::kSaved) + " — site.kwv");
  EXPECT_EQ(loadedBoxes(file)[2], "Piec 1");

  // Another section changed: kept by the save, nothing asked.
  writeBytes(file, readBytes(file) + "[Other]\r\nKey=1\r\n");
  panel.setBoxText("Edit30", "8");
  panel.fileAnswers = {name(file), name(dir / "other.kwv")};
  EXPECT_EQ(clicks.click(kSaveButton), "");
  EXPECT_EQ(clicks.click(kSaveButton), "") << "another file";
  EXPECT_EQ(panel.questions.size(), 2u);
  EXPECT_NE(readBytes(file).find("[Other]\r\nKey=1\r\n"), std::string::npos);
}

// A question answered while another program changes the file again: the
// save fails and says so, and the file keeps that program's change.
TEST_F(ActionsOnFiles, AFileChangedWhileTheQuestionIsOpenIsNotOverwritten) {
  using test::name;
  const auto file = dir / "site.kwv";
  test::writeBytes(file, "[EEPROM]\r\nTemperatura1=Piec 1\r\n");
  struct ChangingPanel : MemoryPanel {
    std::filesystem::path file;
    bool confirm(std::string_view question) override {
      test::writeBytes(file, "[EEPROM]\r\nTemperatura1=again\r\n");
      return MemoryPanel::confirm(question);
    }
  } changing;
  changing.file = file;
  Clicks clicks(changing);
  changing.fileAnswers = {name(file)};
  clicks.click(kLoadButton);
  test::writeBytes(file, "[EEPROM]\r\nTemperatura1=theirs\r\n");
  changing.fileAnswers = {name(file)};
  changing.confirmAnswers = {true};
  EXPECT_EQ(clicks.click(kSaveButton),
            "cannot save " + name(file) + ": the file changed while it was being saved");
  EXPECT_TRUE(changing.status().starts_with(std::string(status::kNotSaved) + " — site.kwv — "));
  EXPECT_EQ(test::readBytes(file), "[EEPROM]\r\nTemperatura1=again\r\n");
}

}  // namespace
}  // namespace kwv
