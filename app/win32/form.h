// The one window on Win32: 43 edit boxes, 25 buttons, 16 labels and two
// file dialogs, drawn from the window description. It holds no value of its
// own; every button starts an action that reads the boxes through the panel
// interface at the moment of the click.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "panel.h"
#include "window_layout.h"

namespace kwv::win32 {

// The standard exception display: an error box with the application title.
void showException(HWND owner, const char* message);

class TForm1 final : public Panel {
 public:
  // Makes the window, hidden, centred on the screen at its DPI.
  explicit TForm1(HINSTANCE instance);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void show();

  std::string boxText(std::string_view control) const override;
  void setBoxText(std::string_view control, std::string_view text) override;
  void setStatus(std::string_view text) override;
  std::optional<std::string> chooseFile(FileDialog dialog) override;
  // The system's question box, "Yes" and "No" in the system's language,
  // "No" the default.
  bool confirm(std::string_view question) override;

  // The window's keys, taken from a key message before it is translated
  // into a character: Ctrl+Enter in a box presses the button that sends
  // it, Ctrl+S and Ctrl+O the save and load buttons, wherever the focus is
  // in the window. True when the message was such a key.
  bool pressKey(const MSG& message);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK boxProc(HWND box, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  LRESULT handleBox(HWND box, UINT message, WPARAM w, LPARAM l);

  // The buttons are drawn on the window's surface, not made windows of
  // their own: they never take the focus, and the window starts without
  // the cost of 25 more child windows.
  struct Button {
    const ControlRow* row;
    RECT place{};
    HICON picture = nullptr;
  };
  // The button under a point of the client area, or -1.
  int buttonAt(POINT point) const;
  void mouseMoved(POINT point);
  void mousePressed(POINT point);
  void mouseReleased();
  void redrawButton(int button);
  void paint();
  void paintButton(HDC dc, int button) const;

  void createControls();
  void makeFonts();
  void deleteFonts();
  // A control's place at the current DPI, and its font.
  RECT placeOf(const ControlRow& row) const;
  void applyFont(HWND control, const ControlRow& row) const;
  // Places and dresses every control anew, after a change of DPI.
  void layOut();
  int scaled(int pixels) const;
  HFONT fontOf(ControlKind kind) const;
  HWND control(std::string_view name) const;
  void click(int button);
  void moveFocus(HWND from, bool backwards);
  // The name of one of the window's boxes ("Edit7"), or "" for another window.
  std::string_view boxName(HWND window) const;

  // What the device will get of a box's text, shown: its tooltip says what
  // goes out otherwise than typed, a number that will not go out as typed
  // is red (WM_CTLCOLOREDIT), and after the box has painted itself what
  // the frame does not carry is struck through, and a text that runs on
  // out of sight has a mark at the right edge.
  void showWhatGoesOut(HWND box);
  void markWhatIsHidden(HWND box);
  // A text put into a box by the program or a paste, and a box left, show
  // its start.
  static void showStart(HWND box);
  void makeTooltips();
  void setTip(UINT_PTR tool, const std::string& text);
  void placeButtonTips();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  unsigned dpi_ = 96;
  HFONT windowFont_ = nullptr, boxFont_ = nullptr, arrowFont_ = nullptr, largeFont_ = nullptr;
  bool overstrikeArrows_ = false;  // the arrows' bold font draws as thin as regular
  std::map<std::string, HWND, std::less<>> controls_;
  std::vector<HWND> boxes_;  // in tab order
  std::vector<Button> buttons_;
  int hot_ = -1;                // the button under the mouse
  int pressed_ = -1;            // the button pressed, which holds the mouse
  bool pressedInside_ = false;  // the mouse is over the pressed button
  bool trackingLeave_ = false;  // the window is told when the mouse leaves it
  HWND Label1 = nullptr;        // the status line; its tooltip tells why
  HWND tooltips_ = nullptr;
  HWND focused_ = nullptr;     // the box that had the focus when the window was left
  bool mouseFocus_ = false;    // a box takes the focus by a click
  bool restoreFocus_ = false;  // the window gives the focus back on activation
  LastFiles lastFiles_;
  HMODULE dialogs_ = nullptr;  // comdlg32, loaded at the first dialog
  Actions actions_{*this};
};

}  // namespace kwv::win32
