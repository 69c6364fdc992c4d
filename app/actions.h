// What each button of the window does, the same in every front end: a ">",
// "Auto Test" and "Zapisz EEPROM >" send through the device link, the
// diskette saves and the open folder loads the configuration file. The
// front end hands the click over by the button's number.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration_file.h"
#include "device_link.h"
#include "panel.h"
#include "status_line.h"
#include "window_layout.h"

namespace kwv {

class Actions {
 public:
  explicit Actions(Panel& panel) : panel_(panel), link_(panel) {}

  // The click of SpeedButton<n>, run to its end.
  void click(int button);

  // Why the last click failed, or the doubts of one that went through (a
  // number sent as its default, a text cut to its field, a file read as
  // UTF-8, a port used without a lock file), one line each; empty when it
  // did all as asked, or was cancelled. The status texts do not say why: a
  // window shows this beside its status line, and it also goes to standard
  // error (a doubt as a warning), where the desktop's journal keeps it.
  const std::string& reason() const { return reason_; }

  // How the last click went, for the status line's colour: done as asked,
  // done with a warning (reason() says which), or failed.
  StatusTone tone() const { return tone_; }

 private:
  // The diskette and the open folder: ask for a file, then save or load
  // it: the file and how it went; nothing when the operator cancelled.
  std::optional<std::pair<std::string, FileResult>> withChosenFile(FileTask task);

  // Before a save over the file this window last loaded or saved: where
  // another program has changed since then a value that the save would
  // overwrite, the operator is asked first, as editors ask; false when the
  // operator cancels.
  bool mayOverwrite(const std::string& path, const FileContent& now);

  Panel& panel_;
  DeviceLink link_;
  std::string reason_;
  StatusTone tone_ = StatusTone::Done;
  // The file this window last loaded or saved (UTF-8), and its bytes then.
  std::string knownPath_;
  FileContent knownContent_;
};

// The question before a save that would overwrite what another program
// wrote into the file since the window loaded or saved it (Polish, UTF-8).
std::string overwriteQuestion(const std::string& path, const std::vector<OverwrittenKey>& keys);

// Runs an action of the window (a click); an exception that leaves it is
// handed to `show` with its message, for the window's error box, and the
// window goes on.
void runGuarded(const std::function<void()>& action,
                const std::function<void(const std::string&)>& show);

// Each file dialog's last confirmed file (UTF-8), on which it opens next
// time; empty until one is confirmed. A cancelled dialog leaves it.
class LastFiles {
 public:
  const std::string& of(FileDialog dialog) const { return files_[index(dialog)]; }
  void confirmed(FileDialog dialog, std::string file) { files_[index(dialog)] = std::move(file); }

 private:
  static int index(FileDialog dialog) { return dialog == FileDialog::Open ? 0 : 1; }
  std::string files_[2];
};

// What a window shows of a box beside its text, so that the technician sees
// what the device will get.
struct BoxFeedback {
  // How many characters of the text go out; those after them are drawn
  // apart. -1 when the whole text goes out.
  int sentChars = -1;
  // A number box whose text does not go out as typed: drawn in red.
  bool numberNotAsTyped = false;
  // Its tooltip: what will be sent ("wysłane zostanie: 1"), UTF-8; empty
  // when the text goes out as typed.
  std::string hint;
};
BoxFeedback boxFeedback(std::string_view box, std::string_view text);

// The keys of the window beyond the mouse, for a technician who types a
// value and sends it: Ctrl+Enter in a box presses the button that sends it
// (none in the port and address boxes, which every send reads), Ctrl+S and
// Ctrl+O the save and load buttons. Enter and Escape start nothing.
enum class WindowKey { CtrlEnter, CtrlS, CtrlO };

// The button a key presses in a box, or 0 for none.
int buttonOfKey(WindowKey key, std::string_view box);

// A button's tooltip, naming its key (UTF-8); empty for "Auto Test", which
// has none.
std::string buttonHint(int button);

}  // namespace kwv
