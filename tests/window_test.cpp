// The real window on the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QFileSystemModel>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>

#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes (its allocator keeps freed
// blocks in quarantine, so the process size says nothing).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "boxes.h"
#include "config_fixture.h"
#include "device_link.h"
#include "form.h"
#include "frame_cases.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "status_line.h"
#include "window_layout.h"
#include "window_table.h"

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

  // Names the port to send to; the box is read back before any click,
  // since a name that did not arrive leaves the start text "COM1".
  [[nodiscard]] bool usePort(const std::string& path) {
    form.setBoxText(kPortBox, path);
    return form.boxText(kPortBox) == path;
  }

  TForm1 form;
};

TEST_F(WindowTest, StartsWithStatusDotsAndEdit1Selected) {
  EXPECT_EQ(form.statusLine()->text(), "...");
  EXPECT_EQ(focusName(), "Edit1");
  EXPECT_EQ(form.box("Edit1")->selectedText(), "88");
  EXPECT_EQ(form.windowTitle(), "KWV3R5N84H Programer v.1");
}

// Every control against the window's table, written out by hand: its
// place and size, its maximum length and its start text or caption.
TEST_F(WindowTest, EveryControlStandsWhereTheTableSaysWithItsLengthAndText) {
  const auto table = test::readWindowTable(KWV_SOURCE_DIR "/tests/window_table.txt");
  ASSERT_EQ(table.size(), 43u + 25u + 16u);
  for (const test::TableControl& c : table) {
    const auto* w = form.findChild<QWidget*>(QString::fromStdString(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    const QRect place(c.left, c.top, c.width, c.height);
    const QString text = QString::fromStdString(c.text);
    if (c.kind == "label") {
      // A label sizes itself to its text: its corner binds.
      EXPECT_EQ(w->pos(), place.topLeft()) << c.name;
    } else {
      EXPECT_EQ(w->geometry(), place) << c.name;
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
      EXPECT_EQ(c.kind, "edit") << c.name;
      EXPECT_EQ(e->text(), text) << c.name;
      // The port box takes a whole device path on Linux.
      EXPECT_EQ(e->maxLength(), c.name == kPortBox ? 4095 : c.maxLength) << c.name;
    } else if (const auto* b = qobject_cast<const QToolButton*>(w)) {
      EXPECT_EQ(b->text(), text) << c.name;
      EXPECT_EQ(b->icon().isNull(), c.kind != "picture") << c.name;
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
      EXPECT_EQ(l->text(), text) << c.name;
    }
  }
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
  ASSERT_TRUE(usePort(pty.path()));
  form.box("Edit7")->setFocus();
  for (const auto& [button, expected] : test::startTextFrames()) {
    QTest::mouseClick(form.button(button), Qt::LeftButton);
    EXPECT_EQ(hex(pty.read((expected.size() + 1) / 3)), expected) << buttonName(button);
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
  ASSERT_TRUE(usePort(pty.path()));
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
  ASSERT_TRUE(usePort(pty.path()));
  QTest::keyClick(form.box("Edit1"), Qt::Key_Return);
  QTest::keyClick(form.box("Edit1"), Qt::Key_Escape);
  EXPECT_EQ(hex(pty.readAll(std::chrono::milliseconds(50))), "");
  EXPECT_EQ(form.statusLine()->text(), "...");
  EXPECT_TRUE(form.isVisible());
}

// The colour the status line's text is drawn in: how many of its pixels
// are red, and how many amber.
std::pair<int, int> redAndAmberPixels(QLabel* line) {
  const QImage image = line->grab().toImage();
  int red = 0, amber = 0;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      const QColor p = image.pixelColor(x, y);
      red += p.red() > 150 && p.green() < 60 && p.blue() < 60;
      amber += p.red() > 140 && p.green() > 60 && p.green() < 120 && p.blue() < 40;
    }
  }
  return {red, amber};
}

// After a click the status line shows its status text first, exactly, then
// why it failed or what went out otherwise, in Polish; a failure is drawn
// in red, a warning in amber, a success in the window's own colour.
TEST_F(WindowTest, TheStatusLineSaysWhyAndShowsHowItWent) {
  test::PseudoTerminal pty;
  ASSERT_TRUE(usePort(pty.path()));
  form.setBoxText("Edit30", "300");
  form.click(kConfigurationButton);
  EXPECT_EQ(form.statusLine()->text().toStdString(),
            "Wysłano ramke z danymi — uwaga: Adres Nowy 300 wysłano jako 44");
  EXPECT_EQ(pty.read(113).size(), 113u);
  const auto [redAfterWarning, amberAfterWarning] = redAndAmberPixels(form.statusLine());
  EXPECT_EQ(redAfterWarning, 0);
  EXPECT_GT(amberAfterWarning, 0);

  form.setBoxText("Edit30", "1");
  form.click(kConfigurationButton);
  EXPECT_EQ(form.statusLine()->text(), QString::fromUtf8(status::kFrameSent));
  EXPECT_EQ(pty.read(113).size(), 113u);
  EXPECT_EQ(redAndAmberPixels(form.statusLine()), std::pair(0, 0));

  ASSERT_TRUE(usePort("/nonexistent/tty"));
  QTest::mouseClick(form.button(2), Qt::LeftButton);
  EXPECT_EQ(form.statusLine()->text().toStdString(),
            std::string(status::kPortNotOpened) + " — /nonexistent/tty: nie ma takiego portu");
  const auto [redAfterFailure, amberAfterFailure] = redAndAmberPixels(form.statusLine());
  EXPECT_GT(redAfterFailure, 0);
  EXPECT_EQ(amberAfterFailure, 0);
}

TEST_F(WindowTest, ALongStatusTextKeepsTheLineAsItIs) {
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

// Answers the question boxes that open from now on, each with the next
// button of `answers` (by its text, "&" aside), and keeps what each asked.
class Answers : public QObject {
 public:
  explicit Answers(QStringList answers) : answers_(std::move(answers)) {
    timer_.callOnTimeout(this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || answers_.isEmpty() || box == last_) return;
      last_ = box;
      asked << box->text();
      const QString answer = answers_.takeFirst();
      for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove('&') == answer) return b->click();
      }
      ADD_FAILURE() << "no button " << answer.toStdString();
    });
    timer_.start(10);
  }
  QStringList asked;

 private:
  QStringList answers_;
  QTimer timer_;
  QPointer<QMessageBox> last_;
};

// The save dialog asks before it replaces a file that exists, as the
// platform's dialogs do: "Nie" changes nothing, "Tak" saves. Then, over
// the file the window saved, which another program has changed since, the
// window asks too, with what the save would overwrite.
TEST_F(WindowTest, ASaveOverAnExistingOrChangedFileAsksFirst) {
  const QString dir = QDir::temp().filePath(QStringLiteral("kwv-question-%1").arg(getpid()));
  QDir().mkpath(dir);
  const std::string file = (dir + "/site.kwv").toStdString();
  form.runDialog = [&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(file));
    QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
    return d.result() == QDialog::Accepted;
  };
  const std::string theirs = "[EEPROM]\r\nTemperatura1=Piec 2\r\n";
  test::writeBytes(file, theirs);
  form.setBoxText("Edit34", "Piec 1");
  form.setStatus("before");
  {
    Answers answers({"Nie"});
    QTest::mouseClick(form.button(24), Qt::LeftButton);
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].contains("site.kwv")) << answers.asked[0].toStdString();
  }
  EXPECT_EQ(test::readBytes(file), theirs) << "a cancel changes nothing";
  EXPECT_EQ(form.statusLine()->text(), "before");
  {
    Answers answers({"Tak"});
    QTest::mouseClick(form.button(24), Qt::LeftButton);
    EXPECT_EQ(answers.asked.size(), 1);
  }
  EXPECT_EQ(form.statusLine()->text(), "Zapisano dane do pliku ... — site.kwv");
  EXPECT_NE(test::readBytes(file).find("Temperatura1=Piec 1"), std::string::npos);

  test::writeBytes(file, theirs);
  form.setStatus("before");
  {
    Answers answers({"Tak", "Nie"});
    QTest::mouseClick(form.button(24), Qt::LeftButton);
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_TRUE(answers.asked[1].contains(QString::fromUtf8("Temperatura1: „Piec 2” → „Piec 1”")))
        << answers.asked[1].toStdString();
  }
  EXPECT_EQ(test::readBytes(file), theirs);
  EXPECT_EQ(form.statusLine()->text(), "before");
  {
    Answers answers({"Tak", "Tak"});
    QTest::mouseClick(form.button(24), Qt::LeftButton);
    EXPECT_EQ(answers.asked.size(), 2);
  }
  EXPECT_EQ(form.statusLine()->text(), "Zapisano dane do pliku ... — site.kwv");
  EXPECT_NE(test::readBytes(file).find("Temperatura1=Piec 1"), std::string::npos);
  QDir(dir).removeRecursively();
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
  EXPECT_EQ(form.statusLine()->text(), "Zapisano dane do pliku ... — site.kwv");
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
  EXPECT_EQ(form.statusLine()->text(), "Odczytano dane do pliku ... — site.kwv");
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

// Plays the operator on a real file dialog: confirms `file`.
std::function<bool(QFileDialog&)> confirm(const QString& file) {
  return [file](QFileDialog& d) {
    d.selectFile(file);
    QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
    return d.result() == QDialog::Accepted;
  };
}

TEST_F(WindowTest, TheDialogsSpeakPolishAndAreBuiltOnlyWhenNeeded) {
  EXPECT_TRUE(form.findChildren<QFileDialog*>().isEmpty()) << "no dialog before it is used";
  QFileDialog* d = form.dialog(FileDialog::Open);
  EXPECT_EQ(d->findChild<QLabel*>("lookInLabel")->text(), "Szukaj w:");
  EXPECT_GE(d->width(), 760) << "wide enough for its columns";
  EXPECT_EQ(form.dialog(FileDialog::Open), d) << "one dialog for the whole run";
}

// The window's own buttons clicked as the mouse clicks them: through the
// window system, where an open popup sees the click first.
void clickThroughTheWindowSystem(TForm1& form, int button) {
  const QPoint centre = form.button(button)->geometry().center();
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centre);
}

// The status line keeps its short texts; why goes to standard error too,
// one line each, where the desktop's journal keeps it.
TEST_F(WindowTest, WhyAnActionFailedGoesToStandardErrorOneLineEach) {
  test::PseudoTerminal pty;
  pty.setExclusive(true);  // another program holds the port
  const std::string notes = testing::TempDir() + "kwv-notes-" + std::to_string(getpid()) + ".txt";
  std::ofstream(notes) << "Adres=5\n";
  std::ostringstream err;
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(err.rdbuf());
  for (const std::string& port : {std::string("/dev/kwv-none"), pty.path()}) {
    if (usePort(port)) form.click(20);
  }
  form.runDialog = confirm(QString::fromStdString(notes));
  form.click(25);
  std::cerr.rdbuf(stderrBuffer);
  std::remove(notes.c_str());

  const std::string notesName = notes.substr(notes.rfind('/') + 1);
  EXPECT_EQ(form.statusLine()->text().toStdString(),
            "Nie odczytano danych z pliku ... — " + notesName + " — brak sekcji [EEPROM]")
      << "the status text, then the reason, in Polish";
  EXPECT_EQ(form.statusLine()->toolTip().toStdString(),
            "nie można odczytać " + notes + ": brak sekcji [EEPROM]")
      << "the reason beside the status line too";
  std::istringstream lines(err.str());
  std::string missing, busy, file, more;
  std::getline(lines, missing);
  std::getline(lines, busy);
  std::getline(lines, file);
  EXPECT_FALSE(std::getline(lines, more)) << err.str();
  EXPECT_EQ(missing,
            "kwv3r5n84h-programer: nie można otworzyć /dev/kwv-none: nie ma takiego portu");
  EXPECT_TRUE(
      busy.starts_with("kwv3r5n84h-programer: nie można otworzyć " + pty.path() + ": zajęty: "))
      << busy;
  EXPECT_EQ(file, "kwv3r5n84h-programer: nie można odczytać " + notes + ": brak sekcji [EEPROM]");
}

TEST_F(WindowTest, AClickWhileThePortListIsOpenActsAtOnce) {
  test::PseudoTerminal pty;
  form.portList = [&] {
    return std::vector<PortInfo>{{pty.path(), pty.path(), "", "", "", "", {}, {}, true}};
  };
  BoxEdit* port = form.box(kPortBox);
  port->setFocus();
  port->selectAll();
  QTest::keyClicks(port, QString::fromStdString(pty.path()));
  ASSERT_TRUE(form.portCompleter()->popup()->isVisible()) << "the list is open";
  ASSERT_EQ(form.boxText(kPortBox), pty.path());
  clickThroughTheWindowSystem(form, 20);
  EXPECT_EQ(pty.read(12).size(), 12u) << "the click sent its frame";
  EXPECT_FALSE(form.portCompleter()->popup()->isVisible());
}

TEST_F(WindowTest, TheDialogsShowTheirFileTypeByNameAndDetailsInPolish) {
  const QString dir = QDir::temp().filePath(QStringLiteral("kwv-details-%1").arg(getpid()));
  QDir().mkpath(dir);
  std::ofstream((dir + "/site.kwv").toStdString()) << std::string(259, 'x');
  for (const auto which : {FileDialog::Open, FileDialog::Save}) {
    QFileDialog* d = form.dialog(which);
    const auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(),
              which == FileDialog::Open ? "Pliki konfiguracji KWV" : "Plik konfiguracji KWV");
  }
  QFileDialog* d = form.dialog(FileDialog::Open);
  d->setDirectory(dir);
  const QAbstractProxyModel* files = d->proxyModel();
  ASSERT_NE(files, nullptr) << "the list's details pass through the Polish model";
  const auto* source = static_cast<const QFileSystemModel*>(files->sourceModel());
  QModelIndex site;
  for (int tries = 0; tries < 300 && !site.isValid(); ++tries) {
    QTest::qWait(10);
    const QModelIndex folder = files->mapFromSource(source->index(dir));
    for (int row = 0; row < files->rowCount(folder); ++row) {
      if (files->index(row, 0, folder).data().toString() == "site.kwv") {
        site = files->index(row, 0, folder);
      }
    }
  }
  ASSERT_TRUE(site.isValid());
  const QLocale polish(QLocale::Polish, QLocale::Poland);
  EXPECT_EQ(site.siblingAtColumn(1).data().toString(), polish.formattedDataSize(259));
  EXPECT_EQ(site.siblingAtColumn(1).data().toString(), "259 bajty");
  const QString modified = site.siblingAtColumn(3).data().toString();
  EXPECT_EQ(modified,
            polish.toString(QFileInfo(dir + "/site.kwv").lastModified(), QLocale::ShortFormat));
  QDir(dir).removeRecursively();
}

// The program itself on an X server of its own, driven with the keyboard
// and the mouse as the operator drives it: a file dialog's name
// completions, focus and keyboard grabs are those of a desktop.
class WindowOnX : public testing::Test {
 protected:
  WindowOnX() : display(":" + std::to_string(100 + getpid() % 800)) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool") ||
        !std::filesystem::exists("/usr/bin/xclip")) {
      return;  // each test skips
    }
    server = std::make_unique<test::ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    const auto socket = "/tmp/.X11-unix/X" + display.substr(1);
    waitFor([&] { return std::filesystem::exists(socket); });
    // Given Qt's own options, which it must take nothing from: with
    // "-platform offscreen" taken, no window would show on the X server.
    window = std::make_unique<test::ChildProcess>(
        "/usr/bin/env",
        std::vector<std::string>{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", KWV_WINDOW_PATH,
                                 "-platform", "offscreen", "-qwindowtitle", "Other"});
    const auto id = xdotool({"search", "--sync", "--name", "KWV3R5N84H Programer v.1"});
    if (id.empty()) {
      ADD_FAILURE() << "the window did not show on the X server";
      return;
    }
    const auto geometry = xdotool({"getwindowgeometry", "--shell", id.substr(0, id.find('\n'))});
    origin = QPoint(std::stoi(geometry.substr(geometry.find("X=") + 2)),
                    std::stoi(geometry.substr(geometry.find("Y=") + 2)));
  }

  bool ready() const { return window != nullptr; }

  // What xdotool printed; a command that does not end within a minute
  // fails.
  std::string xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), {"DISPLAY=" + display, "timeout", "60", "xdotool"});
    const auto r = test::runProcess("/usr/bin/env", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // Asks again until the answer is right or a minute is over, however slow
  // a loaded machine makes the window.
  static bool waitFor(const std::function<bool()>& holds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QTest::qWait(25);
    }
    return true;
  }

  void click(std::string_view control) const {
    const auto& rows = controlRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const ControlRow& r) { return r.name == control; });
    const QPoint at = origin + QPoint(row->place.left + row->place.width / 2,
                                      row->place.top + row->place.height / 2);
    xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  }

  void type(const std::string& text) const { xdotool({"type", "--delay", "20", text}); }
  void key(const std::string& name) const { xdotool({"key", name}); }

  // Clicks the open-folder button and waits until its dialog has the
  // keyboard, which it takes once it is mapped.
  void openDialog() const {
    click("SpeedButton25");
    const std::string dialog =
        firstLine(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Otwórz"}));
    EXPECT_TRUE(waitFor([&] { return firstLine(xdotool({"getwindowfocus"})) == dialog; }))
        << "the dialog has no keyboard";
    // The pointer away from where the name's completions pop up: an entry
    // under it would be the one Enter takes.
    xdotool({"mousemove", "0", "0"});
  }

  // Waits until no dialog of the window shows.
  void dialogGone() const {
    EXPECT_TRUE(waitFor([&] {
      return test::runProcess("/usr/bin/env", {"DISPLAY=" + display, "xdotool", "search",
                                               "--onlyvisible", "--name", "^Otwórz"})
          .out.empty();
    })) << "the dialog stays open";
  }

  // Types a text into the box that has the keyboard and reads it back, as
  // an operator checks what was typed: a key a loaded X server lost is
  // typed again, so that what the test goes on with is the text.
  void typeChecked(const std::string& text) const {
    for (int tries = 0; tries < 3; ++tries) {
      key("ctrl+a");
      type(text);
      if (focusedBoxHolds(text)) return;
    }
    ADD_FAILURE() << "'" << text << "' could not be typed";
  }

  // Whether the box that has the keyboard holds the text, as the operator
  // would copy it: selected whole and copied to the clipboard. The copy
  // reaches the clipboard in its own time; a few seconds are given it.
  bool focusedBoxHolds(const std::string& text) const {
    key("ctrl+a");
    key("ctrl+c");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      const auto r = test::runProcess(
          "/usr/bin/env", {"DISPLAY=" + display, "xclip", "-o", "-selection", "clipboard"});
      if (r.exitCode == 0 && r.out == text) return true;
      QTest::qWait(50);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  std::string display;
  std::unique_ptr<test::ChildProcess> server;
  std::unique_ptr<test::ChildProcess> window;
  QPoint origin;
};

TEST_F(WindowOnX, TheOpenDialogTakesATypedPathLetsTheNextClickThroughAndForgetsACancel) {
  if (!ready()) GTEST_SKIP() << "needs Xvfb, xdotool and xclip";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kwv-on-x-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "elsewhere");
  std::ofstream(dir / "site.kwv") << "[EEPROM]\nTemperatura1=Piec\n";
  std::ofstream(dir / "second.kwv") << "[EEPROM]\nTemperatura1=Drugi\n";
  test::PseudoTerminal pty;
  click(kPortBox);
  typeChecked(pty.path());
  ASSERT_TRUE(focusedBoxHolds(pty.path())) << "the port box before the first click";
  const auto sentName = [&] {
    click("SpeedButton19");  // "Zapisz EEPROM >": the loaded name goes out
    const auto frame = pty.read(113);
    return frame.size() == 113 ? std::string(frame.begin() + 9, frame.begin() + 14) : "";
  };

  // A path typed and Enter loads the file; a click on a ">" right after
  // the dialog has closed sends at once.
  openDialog();
  typeChecked((dir / "site.kwv").string());
  key("Return");
  dialogGone();
  click("SpeedButton20");
  EXPECT_EQ(pty.read(12).size(), 12u) << "the first click after the dialog sent nothing";
  EXPECT_EQ(sentName(), "Piec\x20");

  // Reopened on site.kwv, a path typed replaces the name shown.
  openDialog();
  typeChecked((dir / "second.kwv").string());
  key("Return");
  dialogGone();
  EXPECT_EQ(sentName(), "Drugi");

  // To another folder, then cancelled: it reopens on second.kwv, where it was.
  openDialog();
  typeChecked((dir / "elsewhere").string() + "/");
  key("Return");
  key("Escape");
  dialogGone();
  openDialog();
  key("Return");
  dialogGone();
  EXPECT_EQ(sentName(), "Drugi");
  std::filesystem::remove_all(dir);
}

// Types text as a keyboard of any layout does: one key event a character.
void type(QWidget* w, const QString& text) {
  for (const char32_t ch : text.toUcs4()) {
    const QString one = QString::fromUcs4(&ch, 1);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
    QApplication::sendEvent(w, &release);
  }
}

// --help and --version answer on standard output and end: no window opens,
// so they need no display.
TEST(WindowCommandLine, HelpAndVersionPrintAndEndWithoutADisplay) {
  const std::string usage = "Usage: kwv3r5n84h-programer [--help | --version]\n";
  const std::string version = "kwv3r5n84h-programer " KWV_VERSION " (" KWV_TITLE ")\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--help", usage}, {"-h", usage}, {"--version", version}, {"-V", version}};
  for (const auto& [arg, starts] : cases) {
    const auto r = test::runProcess(
        "/usr/bin/env",
        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", KWV_WINDOW_PATH, arg},
        test::User::Self, {.timeout = std::chrono::seconds(60)});
    EXPECT_FALSE(r.timedOut) << arg << ": no end within a minute";
    EXPECT_EQ(r.exitCode, 0) << arg << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, starts.size()), starts) << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
}

// Under a window manager (openbox here), the fixed-size window is offered
// neither maximise nor resize: what the manager allows the window, as it
// tells pagers and draws its frame, is minimise, move and close.
TEST(WindowUnderAWindowManager, NeitherMaximiseNorResizeIsOffered) {
  for (const char* tool :
       {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xdotool"}) {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const std::string display = ":" + std::to_string(1000 + getpid() % 800);
  test::ChildProcess server("/usr/bin/Xvfb",
                            {display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  const auto socket = "/tmp/.X11-unix/X" + display.substr(1);
  for (int i = 0; i < 600 && !std::filesystem::exists(socket); ++i) QTest::qWait(100);
  ASSERT_TRUE(std::filesystem::exists(socket)) << "Xvfb did not start within a minute";
  const auto onDisplay = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"DISPLAY=" + display, "timeout", "60"});
    return test::runProcess("/usr/bin/env", args);
  };
  test::ChildProcess manager("/usr/bin/env",
                             {"DISPLAY=" + display, "/usr/bin/openbox", "--sm-disable"});
  // The manager is up once it has claimed the screen: it names itself on the root window.
  std::string root;
  for (int i = 0; i < 600 && root.find("window id #") == std::string::npos; ++i) {
    root = onDisplay({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out;
    if (root.find("window id #") == std::string::npos) QTest::qWait(100);
  }
  ASSERT_NE(root.find("window id #"), std::string::npos) << "openbox did not start: " << root;
  test::ChildProcess window("/usr/bin/env",
                            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", KWV_WINDOW_PATH});
  const auto found =
      onDisplay({"xdotool", "search", "--sync", "--name", "KWV3R5N84H Programer v.1"});
  ASSERT_EQ(found.exitCode, 0) << "the window did not show: " << found.err;
  const std::string id = found.out.substr(0, found.out.find('\n'));
  // The manager sets what it allows once it manages the window.
  std::string allowed;
  for (int i = 0; i < 600 && allowed.find("_NET_WM_ACTION_CLOSE") == std::string::npos; ++i) {
    allowed = onDisplay({"xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"}).out;
    if (allowed.find("_NET_WM_ACTION_CLOSE") == std::string::npos) QTest::qWait(100);
  }
  for (const char* action :
       {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"}) {
    EXPECT_NE(allowed.find(action), std::string::npos) << action << " is not allowed: " << allowed;
  }
  for (const char* action :
       {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
    EXPECT_EQ(allowed.find(action), std::string::npos) << action << " is allowed: " << allowed;
  }
}

TEST_F(WindowTest, ACharacterOutsideTheCodePageBecomesAQuestionMarkAsItIsTyped) {
  BoxEdit* e = form.box("Edit3");
  e->setFocus();
  e->selectAll();
  type(e, QString::fromUtf8("Łó☃ż😀"));
  EXPECT_EQ(e->text(), QString::fromUtf8("Łó?ż?"));
  e->selectAll();
  QApplication::clipboard()->setText(QString::fromUtf8("a😀b€"));
  e->paste();
  EXPECT_EQ(e->text(), QString::fromUtf8("a?b€")) << "the box shows what will be sent";
  EXPECT_EQ(form.boxText("Edit3"), "a?b\x80");
}

TEST_F(WindowTest, ThePortBoxOffersTheSystemsPortsAndShowsItsWholeName) {
  test::PseudoTerminal pty;
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  form.portList = [&] {
    return std::vector<PortInfo>{
        {"ttyUSB9", pty.path(), byId, "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001, true}};
  };
  BoxEdit* port = form.box(kPortBox);
  port->setFocus();
  port->selectAll();
  QTest::keyClicks(port, "ftdi");  // any part of the name, by-id name or description
  QAbstractItemView* popup = form.portCompleter()->popup();
  ASSERT_TRUE(popup->isVisible());
  ASSERT_EQ(popup->model()->rowCount(), 1);
  const QString shown = popup->model()->index(0, 0).data().toString();
  EXPECT_TRUE(shown.contains("ttyUSB9") && shown.contains(QString::fromStdString(byId)) &&
              shown.contains("FT232R USB UART"))
      << shown.toStdString();
  EXPECT_GE(popup->width(), popup->fontMetrics().horizontalAdvance(shown)) << "wide enough to read";
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  ASSERT_EQ(form.boxText(kPortBox), pty.path());
  EXPECT_EQ(port->toolTip().toStdString(), pty.path());
  EXPECT_EQ(port->geometry(), QRect(80, 8, 57, 28)) << "the box keeps its size";

  form.click(20);
  EXPECT_EQ(hex(pty.read(12)), "00 02 00 02 00 00 00 07 01 01 00 0E");

  // The Down key opens the whole list.
  port->clear();
  QTest::keyClick(port, Qt::Key_Down);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(form.portCompleter()->completionCount(), 1);
  QTest::keyClick(popup, Qt::Key_Escape);

  // A path as long as Linux allows fits in the box.
  const std::string longName = "/dev/serial/by-path/" + std::string(300, 'p');
  port->setFocus();
  port->selectAll();
  QApplication::clipboard()->setText(QString::fromStdString(longName));
  port->paste();
  EXPECT_EQ(form.boxText(kPortBox), longName);
}

TEST_F(WindowTest, TheBorderIsDrawnInThePalettesTextColour) {
  for (const QColor text : {QColor(Qt::black), QColor(230, 230, 230)}) {
    QPalette dark = form.palette();
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Base, QColor(40, 40, 40));
    BoxEdit* e = form.box("Edit26");
    e->setPalette(dark);
    const QImage image = e->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), text);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), text);
  }
  EXPECT_EQ(form.button(19)->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
}

TEST(WindowPlace, TheWholeWindowIsOnTheScreenWhenItFits) {
  const QSize window(761, 373);
  const struct {
    QRect available;
    QPoint at;
  } cases[] = {
      {{0, 0, 1024, 768}, {131, 197}},   // centred
      {{0, 30, 1024, 738}, {131, 212}},  // below a panel at the top
      {{0, 0, 682, 512}, {0, 69}},       // 1024 x 768 at a scale of 1.5: too narrow
      {{100, 20, 700, 300}, {100, 20}},  // too small both ways: top-left on the screen
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeWindow(window, c.available), c.at) << c.available.width();
  }
  TForm1 form;
  form.placeOnScreen();
  form.show();
  EXPECT_TRUE(form.screen()->availableGeometry().contains(form.frameGeometry()));
}

// Not a test of its own (the test list leaves the suite ChildRun out): run
// by the test below in a child process, with a home of its own.
TEST(ChildRun, AWindowWithBothDialogs) {
  if (qEnvironmentVariable("KWV_DIALOG_RUN").isEmpty()) GTEST_SKIP() << "run by another test";
  const QString folder = qEnvironmentVariable("KWV_DIALOG_RUN");
  {
    TForm1 form;
    form.show();
    EXPECT_FALSE(form.dialog(FileDialog::Open)->history().contains("/usr/share"))
        << "the history planted in the settings is not read";
    form.runDialog = confirm(folder + "/site");
    form.click(24);
    EXPECT_EQ(form.statusLine()->text(), "Zapisano dane do pliku ... — site.kwv");
    form.click(25);
    EXPECT_EQ(form.statusLine()->text(), "Odczytano dane do pliku ... — site.kwv");
  }
}

TEST(WindowSettings, NoSettingsFileIsReadOrWrittenWhateverTheOperatorDoes) {
  const auto home =
      std::filesystem::temp_directory_path() / ("kwv-home-" + std::to_string(getpid()));
  const auto work =
      std::filesystem::temp_directory_path() / ("kwv-work-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(work);
  // Settings a dialog would read its history from, were it to look.
  const std::string planted =
      "[FileDialog]\nhistory=file:///usr/share\nlastVisited=file:///usr/share\n"
      "qtVersion=6.4.2\nshortcuts=file:\nsidebarWidth=0\nviewMode=List\n";
  std::ofstream(home / ".config" / "QtProject.conf") << planted;

  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.c_str());
  qputenv("XDG_CONFIG_HOME", (home / ".config").c_str());
  qputenv("KWV_DIALOG_RUN", work.c_str());
  const auto r =
      test::runProcess("/proc/self/exe", {"--gtest_filter=ChildRun.AWindowWithBothDialogs"});
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);
  qunsetenv("KWV_DIALOG_RUN");

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(work / "site.kwv"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    left.push_back(e.path().string());
  }
  EXPECT_EQ(left, (std::vector<std::string>{(home / ".config").string(),
                                            (home / ".config" / "QtProject.conf").string()}));
  std::ifstream in(home / ".config" / "QtProject.conf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted);
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(work);
}

TEST(WindowSettings, TheSettingsFolderQtUsesIsThisTestRunsOwn) {
  // The test command gives the run a home of its own; whatever Qt would read
  // or write lands there, never in the user's own settings.
  const QString home = qEnvironmentVariable("HOME");
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty()) << "run the tests with the README's test command";
  EXPECT_TRUE(config.startsWith(home + "/"));
  EXPECT_NE(home, QString::fromLocal8Bit(getpwuid(getuid())->pw_dir));
  const QString qtSettings =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  EXPECT_EQ(qtSettings, config);
}

// A text the program or a paste puts into a box shows its start, and what
// the frame does not carry is drawn apart; the text itself stays whole.
TEST_F(WindowTest, ALongTextShowsItsStartAndWhatIsNotSentStruckThrough) {
  BoxEdit* e = form.box("Edit35");
  form.setBoxText("Edit35", "NazwaBardzoDlugaKanalu");
  EXPECT_EQ(e->cursorPosition(), 0) << "a loaded text shows its start";
  EXPECT_EQ(form.boxText("Edit35"), "NazwaBardzoDlugaKanalu");
  EXPECT_EQ(e->toolTip().toStdString(), "wysłane zostanie: „NazwaBardzoD”");

  e->setFocus();
  e->clear();
  QApplication::clipboard()->setText("Bardzo dlugi t");
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.boxText("Edit35"), "Bardzo dlugi t");
  EXPECT_EQ(e->cursorPosition(), 0) << "a pasted text shows its start";

  // Scrolled to its end, the two characters the frame does not carry are
  // struck through; the ones before them are not.
  e->setText("MMMMMMMMMMMMWW");
  e->clearFocus();  // no caret in the picture
  e->end(false);
  const QImage image = e->grab().toImage();
  const int middle = image.height() / 2;
  const auto struck = [&](int from, int to) {
    for (int x = from; x < to; ++x) {
      bool ink = false;
      for (int y = middle - 1; y <= middle + 1; ++y)
        ink |= image.pixelColor(x, y).lightness() < 100;
      if (!ink) return false;
    }
    return true;
  };
  const int cell = 11;                 // each character's width
  const int last = image.width() - 2;  // inside the border
  EXPECT_TRUE(struck(last - 2 * cell + 2, last - 1)) << "the cut characters are struck through";
  EXPECT_FALSE(struck(last - 4 * cell, last - 2 * cell - 2)) << "the sent characters are not";
}

// A box left shows its text from the start, as after a load; a text that
// runs on out of sight shows a mark at the right edge, red where what is out
// of sight is not sent; a paste takes only text, and a picture on the
// clipboard leaves the box as it was.
TEST_F(WindowTest, EveryBoxShowsWhatItHolds) {
  form.portList = [] { return std::vector<PortInfo>{}; };
  for (const char* typed : {"COM12", "/dev/serial/by-id/usb-FTDI_FT232R"}) {
    BoxEdit* port = form.box(kPortBox);
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, typed);
    QTest::keyClick(port, Qt::Key_Tab);
    ASSERT_FALSE(port->hasFocus());
    const QImage left = port->grab().toImage();
    form.setBoxText(kPortBox, typed);
    EXPECT_EQ(left, port->grab().toImage()) << typed << ": shown from its start once left";
  }

  enum class Mark { None, Ink, Red };
  const struct {
    const char* box;
    const char* text;  // Windows-1250
    Mark mark;
  } cases[] = {
      {"Edit35", "Zbiornik g\xB3\xF3wny wody", Mark::Red},
      {"Edit25", "/dev/serial/by-id/usb-FTDI", Mark::Ink},
      {"Edit35", "Piec", Mark::None},
      {"Edit35", "MMMMMMMMMMMMWW", Mark::Red},
  };
  for (const auto& c : cases) {
    BoxEdit* e = form.box(c.box);
    form.setBoxText(c.box, c.text);
    const QImage image = e->grab().toImage();
    // Inside the triangle at the right edge, pointing right.
    const int tip = image.width() - 3, y = image.height() / 2;
    const QPoint inside[] = {{tip - 2, y}, {tip - 3, y - 1}, {tip - 3, y}, {tip - 3, y + 1}};
    int red = 0, ink = 0;
    for (const QPoint& at : inside) {
      const QColor p = image.pixelColor(at);
      red += p.red() > 200 && p.green() < 80 && p.blue() < 80;
      ink += p.lightness() < 80;
    }
    EXPECT_EQ(red, c.mark == Mark::Red ? 4 : 0) << c.text;
    EXPECT_EQ(ink, c.mark == Mark::Ink ? 4 : 0) << c.text;
  }

  BoxEdit* e = form.box("Edit34");
  form.setBoxText("Edit34", "Piec 1");
  e->setFocus();
  e->selectAll();
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QApplication::clipboard()->setImage(picture);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.boxText("Edit34"), "Piec 1") << "a picture pastes nothing";
  QApplication::clipboard()->setText("Piec 2");
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.boxText("Edit34"), "Piec 2");
}

// A number box whose text will not go out as typed shows it in red, its
// tooltip says what goes out, and the send still goes, with the reason
// beside the status line.
TEST_F(WindowTest, ANumberThatWillNotGoOutAsTypedIsRedAndSaysWhatGoesOut) {
  const auto cases = test::readNumberHints(KWV_SOURCE_DIR "/tests/number_hints.txt");
  ASSERT_FALSE(cases.empty()) << "tests/number_hints.txt";
  for (const auto& c : cases) {
    BoxEdit* e = form.box(c.box);
    form.setBoxText(c.box, c.text);
    EXPECT_EQ(e->toolTip().toStdString(), c.hint) << c.box << " " << c.text;
    const QImage image = e->grab().toImage();
    bool red = false;
    for (int x = 2; x < image.width() - 2; ++x) {
      for (int y = 2; y < image.height() - 2; ++y) {
        const QColor p = image.pixelColor(x, y);
        red |= p.red() > 150 && p.green() < 100 && p.blue() < 100;
      }
    }
    EXPECT_EQ(red, !c.hint.empty() && !c.text.empty()) << c.box << " " << c.text;
  }

  test::PseudoTerminal pty;
  ASSERT_TRUE(usePort(pty.path()));
  form.setBoxText("Edit26", "5a");
  form.click(20);
  EXPECT_EQ(hex(pty.read(12)), "01 02 00 02 00 00 00 07 01 01 00 0F") << "the send goes";
  EXPECT_EQ(form.statusLine()->text().toStdString(),
            std::string(status::kFrameSent) + " — uwaga: Adres „5a” wysłano jako 1");
  EXPECT_EQ(form.statusLine()->toolTip().toStdString(), "Adres „5a” wysłano jako 1");
  form.setBoxText("Edit26", "7");
  form.click(20);
  EXPECT_EQ(pty.read(12).size(), 12u);
  EXPECT_EQ(form.statusLine()->toolTip(), "") << "a send as typed has nothing to say";
}

// The widest text a number box takes, and every start text, show whole
// with the cursor after them: the box does not scroll.
TEST_F(WindowTest, TheWidestNumbersAndEveryStartTextShowWhole) {
  std::vector<std::pair<std::string, std::string>> texts = {{"Edit26", "255"}, {"Edit30", "255"}};
  for (const char* box : {"Edit27", "Edit28", "Edit29", "Edit31", "Edit32", "Edit33"}) {
    texts.emplace_back(box, "-128");
  }
  for (const auto& c : test::readWindowTable(KWV_SOURCE_DIR "/tests/window_table.txt")) {
    if (c.kind == "edit") texts.emplace_back(c.name, c.text);
  }
  for (const auto& [name, text] : texts) {
    BoxEdit* e = form.box(name);
    e->setText("");
    e->grab();  // where the box scrolls to is settled as it paints
    const int empty = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    e->setText(QString::fromStdString(text));
    e->end(false);
    e->grab();  // where the box scrolls to is settled as it paints
    EXPECT_EQ(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - empty,
              e->fontMetrics().horizontalAdvance(QString::fromStdString(text)))
        << name << " scrolls to show \"" << text << "\"";
  }
}

// Ctrl+Enter in a box presses the button that sends it; in the port and
// address boxes, which every send reads, it starts nothing.
TEST_F(WindowTest, CtrlEnterInABoxPressesItsButton) {
  test::PseudoTerminal pty;
  ASSERT_TRUE(usePort(pty.path()));
  std::map<int, std::string> frames(test::startTextFrames().begin(), test::startTextFrames().end());
  const std::pair<const char*, int> cases[] = {
      {"Edit1", 1},   {"Edit2", 1},   {"Edit3", 2},   {"Edit4", 3},
      {"Edit23", 17}, {"Edit40", 20}, {"Edit41", 22}, {"Edit42", 23},
      {"Edit36", 19}, {"Edit30", 19}, {"Edit43", 19}, {"Edit33", 19},
  };
  for (const auto& [box, button] : cases) {
    const std::string expected = button == 19 ? test::startConfigurationFrame() : frames.at(button);
    form.box(box)->setFocus();
    QTest::keyClick(form.box(box), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(hex(pty.read((expected.size() + 1) / 3)), expected) << box;
    EXPECT_EQ(focusName().toStdString(), box) << "the focus stays";
  }
  form.setStatus("-");
  for (const char* box : {"Edit25", "Edit26"}) {
    QTest::keyClick(form.box(box), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(form.box(box), Qt::Key_Enter, Qt::ControlModifier);
  }
  EXPECT_EQ(hex(pty.readAll(std::chrono::milliseconds(50))), "");
  EXPECT_EQ(form.statusLine()->text(), "-");
}

// Ctrl+S and Ctrl+O press the save and load buttons; every button's tooltip
// names its key.
TEST_F(WindowTest, CtrlSAndCtrlOSaveAndLoadAndTheTooltipsNameTheKeys) {
  std::vector<std::string> dialogs;
  form.runDialog = [&](QFileDialog& d) {
    dialogs.push_back(d.objectName().toStdString());
    d.reject();
    return false;
  };
  QTest::keyClick(form.box("Edit7"), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(form.box("Edit7"), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"SaveDialog1", "OpenDialog1"}));
  EXPECT_EQ(form.boxText("Edit7"), "ABCDEFGHIJKL") << "no letter typed";

  EXPECT_TRUE(form.button(24)->toolTip().contains("Ctrl+S"));
  EXPECT_TRUE(form.button(25)->toolTip().contains("Ctrl+O"));
  for (int n = 1; n <= 23; ++n) {
    if (n == 21) continue;  // "Auto Test" reads no box: no key
    EXPECT_TRUE(form.button(n)->toolTip().contains("Ctrl+Enter")) << n;
  }
}

// The window's start text "COM1" names /dev/ttyS0: in the window tests
// every built-in port of the machine leads to /dev/null.
TEST(NoSerialPorts, TheMachinesBuiltInPortsLeadNowhere) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    if (!entry.path().filename().string().starts_with("ttyS")) continue;
    struct stat port {};
    ASSERT_EQ(::stat(entry.path().c_str(), &port), 0);
    EXPECT_EQ(port.st_rdev, null.st_rdev) << entry.path();
  }
}

}  // namespace
}  // namespace kwv
