// The one window: 43 edit boxes, 25 buttons, 16 labels and two file dialogs.
// It holds no value of its own; every button starts an action that reads the
// boxes through the panel interface at the moment of the click.
#pragma once

#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "actions.h"
#include "application.h"
#include "panel.h"
#include "serial_port.h"

namespace kwv {

// An edit box whose maximum length limits only what the operator types or
// pastes: a text the program puts in is kept whole, and while the box holds
// more than its limit the operator can delete but not add. A character that
// Windows-1250 cannot hold becomes "?" as it is typed or pasted, so the box
// always shows what will be sent. A text put in by the program or pasted,
// and a box left, show its start; a text that runs on beyond the right edge
// shows a mark there. Characters beyond what the frame carries are struck
// through, and a number that will not go out as typed is red, with what
// goes out in the tooltip. Its flat one-pixel border is drawn in the palette's
// text colour.
class BoxEdit : public QLineEdit {
 public:
  BoxEdit(std::string_view name, int limit, QWidget* parent);
  void setProgramText(const QString& text);
  // Pastes the clipboard's text and shows the start of the box's text.
  void paste();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followText();
  void showWhatGoesOut();
  std::string name_;
  int limit_;
  int sentChars_ = -1;   // characters the frame carries; -1: all
  bool red_ = false;     // a number that will not go out as typed
  QPalette ownPalette_;  // the box's palette while the red one stands in
};

// A box text as Windows-1250 bytes; a character the code page cannot hold
// becomes "?", as Windows' own conversion does.
std::string toBoxBytes(const QString& text);
QString fromBoxBytes(std::string_view bytes);

// The standard exception display: an error box with the application title.
void showException(QWidget* parent, const QString& message);

class TForm1 : public QWidget, public Panel {
 public:
  TForm1();

  std::string boxText(std::string_view control) const override;
  void setBoxText(std::string_view control, std::string_view text) override;
  void setStatus(std::string_view text) override;
  std::optional<std::string> chooseFile(FileDialog dialog) override;
  // A question box with "Tak" and "Nie", "Nie" the default; Escape cancels.
  bool confirm(std::string_view question) override;

  // The click of SpeedButton<n>: runs its action to its end; an exception
  // that leaves it is shown and the window goes on.
  void click(int button);
  void runGuarded(const std::function<void()>& action);

  // Places the window in the middle of its screen's available area, or
  // with its top-left corner on it when it does not fit.
  void placeOnScreen();

  BoxEdit* box(std::string_view name) const;
  QToolButton* button(int n) const;
  QLabel* statusLine() const { return Label1; }

  // A file dialog, made when it is first needed.
  QFileDialog* dialog(FileDialog which);

  // The serial ports offered as completions of the port box, asked for
  // each time the list opens.
  std::function<std::vector<PortInfo>()> portList = availablePorts;
  QCompleter* portCompleter() const { return portCompleter_; }
  // Fills the completion list from portList() and opens it.
  void offerPorts();

  // How a shown file dialog is answered: by the operator (exec), or by a
  // test that plays the operator's part on the real dialog.
  std::function<bool(QFileDialog&)> runDialog = [](QFileDialog& d) { return d.exec() != 0; };

 private:
  void buildControls();
  void buildPortCompleter();
  void fillPortList();

  std::map<std::string, BoxEdit*, std::less<>> boxes_;
  std::map<int, QToolButton*> buttons_;
  QLabel* Label1 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  QCompleter* portCompleter_ = nullptr;
  LastFiles lastFiles_;
  Actions actions_{*this};
};

}  // namespace kwv
