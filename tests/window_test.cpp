// The real window on the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QSettings>

#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes (its allocator keeps freed
// blocks in quarantine, so the process size says nothing).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include <filesystem>

#include "boxes.h"
#include "device_link.h"
#include "form.h"
#include "frame_cases.h"
#include "pseudo_terminal.h"

namespace kwv {
namespace {

using test::hex;

class WindowTest : public testing::Test {
 protected:
  WindowTest() {
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  QString focusName() const {
    const QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
  }

  TForm1 form;
};

TEST_F(WindowTest, StartsWithTheStartTextsAndEdit1Selected) {
  for (const BoxInfo& b : kBoxes) {
    EXPECT_EQ(form.boxText(b.name), b.startText) << b.name;
    EXPECT_EQ(form.box(b.name)->maxLength(), b.maxLength) << b.name;
  }
  EXPECT_EQ(form.statusLine()->text(), "...");
  EXPECT_EQ(focusName(), "Edit1");
  EXPECT_EQ(form.box("Edit1")->selectedText(), "88");
  EXPECT_EQ(form.windowTitle(), "KWV3R5N84H Programer v.1");
}

TEST_F(WindowTest, FixedSizeWithoutMaximise) {
  EXPECT_EQ(form.size(), QSize(761, 373));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  form.resize(900, 500);
  EXPECT_EQ(form.size(), QSize(761, 373));
}

TEST_F(WindowTest, ControlsAreAllThereInsideTheWindowAndBoxesDoNotOverlap) {
  const auto edits = form.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(edits.size(), 43);
  EXPECT_EQ(form.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 25);
  EXPECT_EQ(form.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 16);
  for (int n = 1; n <= 16; ++n) {
    EXPECT_NE(form.findChild<QLabel*>(QStringLiteral("Label%1").arg(n)), nullptr) << n;
  }
  for (const QLineEdit* a : edits) {
    EXPECT_TRUE(form.rect().contains(a->geometry())) << a->objectName().toStdString();
    for (const QLineEdit* b : edits) {
      if (a != b) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()));
      }
    }
  }
  EXPECT_EQ(form.statusLine()->geometry(), QRect(0, 352, 729, 13));
  EXPECT_EQ(form.button(19)->text(), "Zapisz EEPROM >");
  EXPECT_EQ(form.button(21)->text(), "Auto Test");
}

TEST_F(WindowTest, TabFollowsTheBoxNumbersAndWrapsBothWays) {
  for (std::size_t i = 1; i <= kBoxes.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const auto& expected = kBoxes[i % kBoxes.size()];
    ASSERT_EQ(focusName().toStdString(), expected.name);
    EXPECT_EQ(form.box(expected.name)->selectedText(), form.box(expected.name)->text());
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(focusName(), "Edit43");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(focusName(), "Edit42");
}

TEST_F(WindowTest, TypingAndPastingStopAtTheMaximumLength) {
  const std::pair<const char*, const char*> typed[] = {
      {"Edit1", "123"},
      {"Edit2", "45"},
      {"Edit3", "ABCDEFGHIJKLM"},
      {"Edit34", "ABCDEFGHIJKLM"},
      {"Edit35", "ABCDEFGHIJKLMNO"},
      {"Edit26", "1234"},
  };
  for (const auto& [name, text] : typed) {
    BoxEdit* e = form.box(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    EXPECT_EQ(e->text().size(), e->maxLength()) << name;
    EXPECT_TRUE(QString(text).startsWith(e->text())) << name;
  }
  BoxEdit* e = form.box("Edit3");
  e->clear();
  QApplication::clipboard()->setText("0123456789abcdefgh");
  e->paste();
  EXPECT_EQ(e->text(), "0123456789ab");
}

TEST_F(WindowTest, AProgramSetTextIsShownWholeAndTypingCannotLengthenIt) {
  const std::string name(20, 'N');
  form.setBoxText("Edit35", name);
  BoxEdit* e = form.box("Edit35");
  EXPECT_EQ(form.boxText("Edit35"), name);
  e->setFocus();
  e->end(false);
  QTest::keyClicks(e, "xyz");
  EXPECT_EQ(form.boxText("Edit35"), name);
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, "x");
  EXPECT_EQ(form.boxText("Edit35"), std::string(19, 'N')) << "still over the limit of 14";
  e->selectAll();
  QTest::keyClicks(e, "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(form.boxText("Edit35"), "ABCDEFGHIJKLMN");
}

TEST_F(WindowTest, BoxTextsReachTheActionsAsWindows1250) {
  form.box("Edit3")->setText(QString::fromUtf8("Łódź☃😀"));
  EXPECT_EQ(form.boxText("Edit3"), "\xA3\xF3\x64\x9F??");
  form.setBoxText("Edit43", "\xB3\xB9\x81");
  EXPECT_EQ(form.box("Edit43")->text(), QString::fromUtf8("łą\u0081"));
  EXPECT_EQ(form.boxText("Edit43"), "\xB3\xB9\x81");
}

TEST_F(WindowTest, EveryButtonClickSendsItsFrameAndLeavesTheFocus) {
  test::PseudoTerminal pty;
  form.setBoxText(kPortBox, pty.path());
  form.box("Edit7")->setFocus();
  for (const auto& [button, expected] : test::startTextFrames()) {
    QTest::mouseClick(form.button(button), Qt::LeftButton);
    EXPECT_EQ(hex(pty.read((expected.size() + 1) / 3)), expected) << "SpeedButton" << button;
    EXPECT_EQ(form.statusLine()->text(), QString::fromUtf8(status::kFrameSent));
  }
  EXPECT_EQ(focusName(), "Edit7");
  EXPECT_EQ(hex(pty.readAll(std::chrono::milliseconds(50))), "");
}

std::size_t countEntries(const char* folder) {
  std::error_code ec;
  const std::filesystem::directory_iterator it(folder, ec);
  return static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST_F(WindowTest, AThousandSendsLeaveNoDescriptorLockOrMemoryBehind) {
  test::PseudoTerminal pty;
  form.setBoxText(kPortBox, pty.path());
  const auto send = [&](int times) {
    for (int i = 0; i < times; ++i) {
      form.click(20);
      ASSERT_EQ(pty.read(12).size(), 12u);
    }
  };
  send(20);  // first use sets up what Qt keeps for the whole run
  const auto descriptors = countEntries("/proc/self/fd");
  const auto heap = liveHeapBytes();
  send(1000);
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
  EXPECT_FALSE(pty.lockFileExists());
  EXPECT_LT(liveHeapBytes(), heap + 64 * 1024);
  EXPECT_EQ(form.statusLine()->text(), QString::fromUtf8(status::kFrameSent));
}

TEST_F(WindowTest, EnterAndEscapeStartNothing) {
  test::PseudoTerminal pty;
  form.setBoxText(kPortBox, pty.path());
  QTest::keyClick(form.box("Edit1"), Qt::Key_Return);
  QTest::keyClick(form.box("Edit1"), Qt::Key_Escape);
  EXPECT_EQ(hex(pty.readAll(std::chrono::milliseconds(50))), "");
  EXPECT_EQ(form.statusLine()->text(), "...");
  EXPECT_TRUE(form.isVisible());
}

TEST_F(WindowTest, FailedOpenAndALongStatusTextKeepTheLineAsItIs) {
  form.setBoxText(kPortBox, "/nonexistent/tty");
  QTest::mouseClick(form.button(2), Qt::LeftButton);
  EXPECT_EQ(form.statusLine()->text(), QString::fromUtf8(status::kPortNotOpened));
  form.setStatus(std::string(500, 'W'));
  EXPECT_EQ(form.statusLine()->size(), QSize(729, 13));
  EXPECT_FALSE(form.statusLine()->wordWrap());
}

TEST_F(WindowTest, AnExceptionFromAnActionIsShownAndTheWindowGoesOn) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->accept();
  });
  form.runGuarded([] { throw std::runtime_error("Unable to write to x.kwv"); });
  EXPECT_EQ(caption, "KWV3R5N84H Programer");
  EXPECT_EQ(text, "Unable to write to x.kwv");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(WindowTest, PictureButtonsSaveAndLoadThroughTheirDialogs) {
  const QString dir = QDir::temp().filePath(QStringLiteral("kwv-window-%1").arg(getpid()));
  QDir().mkpath(dir);
  QStringList shownWith;  // what each dialog showed when it opened
  const auto typeName = [&](const QString& name) {
    return [&, name](QFileDialog& d) {
      shownWith << d.selectedFiles().value(0);
      d.setDirectory(dir);
      d.selectFile(name);
      QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);  // the operator confirms
      return d.result() == QDialog::Accepted;
    };
  };
  const auto cancel = [&](QFileDialog& d) {
    shownWith << d.selectedFiles().value(0);
    d.reject();
    return false;
  };

  EXPECT_EQ(form.dialog(FileDialog::Save)->defaultSuffix(), "kwv");
  EXPECT_EQ(form.dialog(FileDialog::Open)->nameFilters(),
            QStringList{"Pliki konfiguracji KWV (*.kwv)"});
  EXPECT_EQ(form.dialog(FileDialog::Save)->nameFilters(),
            QStringList{"Plik konfiguracji KWV (*.kwv)"});

  form.setBoxText("Edit34", "Piec \xB3");  // "Piec ł"
  form.runDialog = typeName("site");
  QTest::mouseClick(form.button(24), Qt::LeftButton);
  EXPECT_EQ(form.statusLine()->text(), "Zapisano dane do pliku ...");
  EXPECT_TRUE(QFile::exists(dir + "/site.kwv")) << "the default extension is added";

  form.setBoxText("Edit34", "other");
  form.setStatus("before");
  form.runDialog = cancel;
  QTest::mouseClick(form.button(25), Qt::LeftButton);
  QTest::mouseClick(form.button(24), Qt::LeftButton);
  EXPECT_EQ(form.statusLine()->text(), "before");
  EXPECT_EQ(form.boxText("Edit34"), "other");

  form.runDialog = typeName("site");
  QTest::mouseClick(form.button(25), Qt::LeftButton);
  EXPECT_EQ(form.statusLine()->text(), "Odczytano dane do pliku ...");
  EXPECT_EQ(form.boxText("Edit34"), "Piec \xB3");

  form.runDialog = cancel;
  QTest::mouseClick(form.button(24), Qt::LeftButton);
  QTest::mouseClick(form.button(25), Qt::LeftButton);
  // Each dialog reopens on the file last confirmed in it.
  ASSERT_EQ(shownWith.size(), 6);
  EXPECT_EQ(shownWith[4], dir + "/site.kwv");
  EXPECT_EQ(shownWith[5], dir + "/site.kwv");
  QDir(dir).removeRecursively();
}

TEST(WindowSettings, TheSettingsFolderQtUsesIsThisTestRunsOwn) {
  // The test command gives the run a home of its own; whatever Qt would read
  // or write lands there, never in the user's own settings.
  const QString home = qEnvironmentVariable("HOME");
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty()) << "run the tests with the README's test command";
  EXPECT_TRUE(config.startsWith(home + "/"));
  EXPECT_NE(home, QString::fromLocal8Bit(getpwuid(getuid())->pw_dir));
  const QString qtSettings = QSettings(QSettings::UserScope, "QtProject").fileName();
  EXPECT_TRUE(qtSettings.startsWith(config + "/")) << qtSettings.toStdString();
}

}  // namespace
}  // namespace kwv
