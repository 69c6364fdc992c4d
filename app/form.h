// The one window: 43 edit boxes, 25 buttons, 16 labels and two file dialogs.
// It holds no value of its own; every button starts an action that reads the
// boxes through the panel interface at the moment of the click.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "device_link.h"
#include "panel.h"

namespace kwv {

inline constexpr const char* kApplicationTitle = "KWV3R5N84H Programer";
inline constexpr const char* kWindowTitle = "KWV3R5N84H Programer v.1";

// An edit box whose maximum length limits only what the operator types or
// pastes: a text the program puts in is kept whole, and while the box holds
// more than its limit the operator can delete but not add.
class BoxEdit : public QLineEdit {
 public:
  BoxEdit(int limit, QWidget* parent);
  void setProgramText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  void followText();
  int limit_;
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

  // The click of SpeedButton<n>: runs its action to its end; an exception
  // that leaves it is shown and the window goes on.
  void click(int button);
  void runGuarded(const std::function<void()>& action);

  // Places the window in the middle of its screen.
  void centreOnScreen();

  BoxEdit* box(std::string_view name) const;
  QToolButton* button(int n) const;
  QLabel* statusLine() const { return Label1; }
  QFileDialog* dialog(FileDialog which) const;

  // How a shown file dialog is answered: by the operator (exec), or by a
  // test that plays the operator's part on the real dialog.
  std::function<bool(QFileDialog&)> runDialog = [](QFileDialog& d) { return d.exec() != 0; };

 private:
  void buildControls();
  void runAction(int button);

  std::map<std::string, BoxEdit*, std::less<>> boxes_;
  std::map<int, QToolButton*> buttons_;
  QLabel* Label1 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  DeviceLink link_{*this};
};

}  // namespace kwv
