// The test helper that reads and drives the Win32 window from outside, as
// a screen reader or a test tool would: it finds the window by its title
// and its boxes and labels by their numbers, places the buttons (drawn on
// the window's surface) from the window description, and prints what it
// finds as UTF-8.
//
//   window_probe wait              the window is shown and takes input
//   window_probe get NAME          the control's text
//   window_probe set NAME TEXT     replaces the control's text
//   window_probe point BUTTON      the middle of a button on the screen: X Y
//   window_probe focus             the focused control and its selection: NAME FROM TO
//   window_probe start             every box holds its start text
//   window_probe size              the client area: WIDTH HEIGHT
//   window_probe fits              every box, given its start text again,
//                                  shows it whole
//   window_probe dialog            waits for a dialog of the window: its title
//   window_probe no-dialog         waits until the window has no dialog open
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "boxes.h"
#include "control_id.h"
#include "cp1250.h"
#include "win32_text.h"
#include "window_layout.h"

namespace {

using kwv::win32::utf8;
using kwv::win32::wide;

constexpr int kWaitMs = 20000;

void print(std::string_view line) {
  std::string out(line);
  out += '\n';
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
}

int fail(const std::string& why) {
  print("window_probe: " + why);
  return 1;
}

HWND window() { return ::FindWindowW(L"TForm1", wide(kwv::kWindowTitle).c_str()); }

// Polls until the condition holds, or the wait is over.
template <typename Condition>
bool waitFor(Condition holds) {
  for (int waited = 0; waited < kWaitMs; waited += 50) {
    if (holds()) return true;
    ::Sleep(50);
  }
  return false;
}

// A message answered by the window once it has finished what it is doing.
LRESULT send(HWND to, UINT message, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(to, message, w, l, SMTO_NORMAL, kWaitMs, &result);
  return static_cast<LRESULT>(result);
}

std::wstring textOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(send(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

HWND control(std::string_view name) {
  const int id = kwv::win32::controlId(name);
  return id ? ::GetDlgItem(window(), id) : nullptr;
}

struct DialogSearch {
  HWND owner, found;
};

BOOL CALLBACK matchDialog(HWND w, LPARAM l) {
  auto& s = *reinterpret_cast<DialogSearch*>(l);
  wchar_t name[16] = {};
  ::GetClassNameW(w, name, 16);
  if (std::wstring_view(name) == L"#32770" && ::GetWindow(w, GW_OWNER) == s.owner &&
      ::IsWindowVisible(w)) {
    s.found = w;
    return FALSE;
  }
  return TRUE;
}

// A dialog (of the system's dialog class) that the window owns.
HWND dialogOf(HWND owner) {
  DialogSearch search{owner, nullptr};
  ::EnumWindows(matchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int run(int argc, wchar_t** argv) {
  if (argc < 2) return fail("no command");
  const std::string command = utf8(argv[1]);
  if (command == "wait") {
    return waitFor([] { return window() && ::IsWindowVisible(window()); }) ? 0 : fail("no window");
  }
  HWND form = window();
  if (!form) return fail("no window");
  if (command == "point") {
    // A button is drawn on the window's surface: its place is the
    // description's, scaled to the window's DPI.
    if (argc < 3) return fail("no control named");
    const kwv::ControlRow* row = kwv::win32::controlRow(kwv::win32::controlId(utf8(argv[2])));
    if (!row || kwv::win32::isChildWindow(*row)) return fail("no button " + utf8(argv[2]));
    // The window's DPI from its client area, which it scales itself: asked
    // for another process's window, the DPI functions answer 96.
    RECT client{};
    ::GetClientRect(form, &client);
    const auto dpi = static_cast<unsigned>(
        ::MulDiv(client.right, static_cast<int>(kwv::win32::kDesignDpi), kwv::kClientWidth));
    const RECT r = kwv::win32::placeAt(*row, dpi);
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(form, &middle);
    print(std::to_string(middle.x) + " " + std::to_string(middle.y));
    return 0;
  }
  if (command == "get" || command == "set") {
    if (argc < 3) return fail("no control named");
    HWND c = control(utf8(argv[2]));
    if (!c) return fail("no control " + utf8(argv[2]));
    if (command == "get") {
      print(utf8(textOf(c)));
    } else {
      if (argc < 4) return fail("no text");
      send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
    }
    return 0;
  }
  if (command == "focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(form, nullptr), &info) || !info.hwndFocus) {
      return fail("no focus");
    }
    const kwv::ControlRow* row = kwv::win32::controlRow(::GetDlgCtrlID(info.hwndFocus));
    DWORD from = 0, to = 0;
    send(info.hwndFocus, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    print((row ? row->name : "?") + " " + std::to_string(from) + " " + std::to_string(to));
    return 0;
  }
  if (command == "start") {
    int wrong = 0;
    for (const kwv::BoxInfo& box : kwv::kBoxes) {
      const std::string shown = utf8(textOf(control(box.name)));
      if (shown != kwv::cp1250::toUtf8(box.startText)) {
        print(std::string(box.name) + " shows \"" + shown + "\", not \"" +
              std::string(box.startText) + "\"");
        ++wrong;
      }
    }
    return wrong ? 1 : 0;
  }
  if (command == "size") {
    RECT r{};
    ::GetClientRect(form, &r);
    print(std::to_string(r.right) + " " + std::to_string(r.bottom));
    return 0;
  }
  if (command == "fits") {
    // Where a box's text ends: where a character after it would start,
    // scrolled to the beginning (a box given a new text shows its start).
    // The text must end inside the rectangle the box draws its text in.
    int cut = 0;
    for (const kwv::BoxInfo& box : kwv::kBoxes) {
      HWND c = control(box.name);
      if (!c) return fail("no box " + std::string(box.name));
      const std::wstring text = wide(kwv::cp1250::toUtf8(box.startText));
      const std::wstring longer = text + L'W';
      send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longer.c_str()));
      const auto end = static_cast<short>(LOWORD(send(c, EM_POSFROMCHAR, text.size(), 0)));
      send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      RECT format{};
      send(c, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
      if (end <= 0 || format.right <= 0) return fail(std::string(box.name) + " gives no place");
      if (end > format.right) {
        print(std::string(box.name) + " shows \"" + std::string(box.startText) + "\" up to " +
              std::to_string(end) + " of " + std::to_string(format.right) + " pixels");
        ++cut;
      }
    }
    return cut ? 1 : 0;
  }
  if (command == "dialog") {
    HWND d = nullptr;
    if (!waitFor([&] { return (d = dialogOf(form)) != nullptr; })) return fail("no dialog");
    print(utf8(textOf(d)));
    return 0;
  }
  if (command == "no-dialog") {
    return waitFor([&] { return !dialogOf(form) && ::IsWindowEnabled(form); })
               ? 0
               : fail("the dialog stays open");
  }
  return fail("unknown command " + command);
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
