// The test helper that reads and drives the Win32 window from outside, as
// a screen reader or a test tool would: it finds the window by its title
// and its child controls by their numbers, and prints what it finds as
// UTF-8. It tells what the window has; what the window should have is the
// checks' to say.
//
//   window_probe wait              the window is shown and takes input
//   window_probe get NAME          the control's text
//   window_probe set NAME TEXT     replaces the control's text
//   window_probe focus             the focused control and its selection: NAME FROM TO
//   window_probe type TEXT         the characters of TEXT as typed characters
//                                  (WM_CHAR) to the focused control, in order
//   window_probe size              the client area: WIDTH HEIGHT
//   window_probe origin            the client area's top left on the screen
//                                  and the window's DPI: X Y DPI
//   window_probe layout            every child control, one a line:
//                                  NAME | CLASS | LEFT TOP WIDTH HEIGHT | LIMIT | TEXT
//                                  its place in the client area at 96 dpi, and
//                                  a box's maximum length ("-" for others)
//   window_probe fits [NAME...]    every box (or the boxes named), given its
//                                  own text again, shows it whole
//   window_probe first NAME        the first character a box shows (its index)
//   window_probe ink NAME          how a box draws its text, read off the
//                                  screen: COLOUR FROM TO, COLOUR "red" when
//                                  some of its text is red, else "black";
//                                  FROM TO where the longest line drawn through
//                                  the middle of the text, at least a
//                                  character long, starts and ends, as the
//                                  character boundaries nearest to them
//                                  ("- -": none)
//   window_probe clip TEXT         puts TEXT on the clipboard
//   window_probe clip-picture      puts a picture, and no text, on the clipboard
//   window_probe colour NAME       the colour a control's text is drawn in, read
//                                  off the screen: red, amber or black
//   window_probe mark NAME         the mark at a box's right edge, read off the
//                                  screen: red, black or none
//   window_probe caption NAME      a text button's caption as drawn, read off
//                                  the screen: ROWS PIXELS, the rows with some
//                                  of its green, and all its green pixels
//   window_probe tip               the text of the window's tooltip that shows
//   window_probe no-tip            no tooltip of the window shows for two seconds
//   window_probe text-in TITLE CLASS
//                                  waits for a shown window whose title begins
//                                  with TITLE (another program's, such as a
//                                  setup) to hold a control of CLASS with a
//                                  text: that text
//   window_probe dialog            waits for a dialog of the window with the
//                                  focus in a box of its own: its title
//   window_probe dialog-text       the text of the dialog's focused box
//   window_probe no-dialog         waits until the window has no dialog open
//   window_probe question          waits for a message box: its text
//   window_probe no-question       waits until no message box shows
//   window_probe question-button CAPTION
//                                  waits for a message box: the middle of its
//                                  button CAPTION on the screen: X Y
//   window_probe serve             reads requests, one a line: an id, then the
//                                  command and its words, separated by tabs;
//                                  answers each with its lines, each given
//                                  as "ID<tab>LINE", and "ID<tab>kwv-probe-end
//                                  STATUS"
//
// Under an emulated Wine a program takes seconds to start: the checks start
// one probe that serves them all. Every line of an answer carries the id of
// its request, so that an answer that comes late, after its reader has
// given up on it, is never read as the answer to a later request.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control_id.h"
#include "win32_text.h"
#include "window_layout.h"

namespace {

using kwv::win32::utf8;
using kwv::win32::wide;

constexpr int kWaitMs = 20000;
// The window's start: seconds under an emulated Wine on a busy machine.
constexpr int kStartWaitMs = 180000;

// The id of the request being served, put before each line of its answer;
// empty when the probe runs one command from its command line.
std::string answering;

// Prints a text, each of its lines (a control's text may hold several)
// with the id of the request it answers.
void print(std::string_view text) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    if (!answering.empty()) out += answering + '\t';
    out += text.substr(from, end == std::string_view::npos ? end : end - from);
    out += '\n';
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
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
bool waitFor(Condition holds, int ms = kWaitMs) {
  for (int waited = 0; waited < ms; waited += 50) {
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

std::string classOf(HWND w) {
  wchar_t name[64] = {};
  ::GetClassNameW(w, name, 64);
  return utf8(name);
}

std::string nameOf(HWND control) {
  const kwv::ControlRow* row = kwv::win32::controlRow(::GetDlgCtrlID(control));
  return row ? row->name : "?";
}

HWND control(std::string_view name) {
  const int id = kwv::win32::controlId(name);
  return id ? ::GetDlgItem(window(), id) : nullptr;
}

// The window's child controls, in the order the window made them.
std::vector<HWND> children(HWND form) {
  std::vector<HWND> found;
  for (HWND c = ::GetWindow(form, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    found.push_back(c);
  }
  return found;
}

bool isBox(HWND c) { return classOf(c) == "Edit"; }

// The window's DPI from its client area, which it scales itself: asked for
// another process's window, the DPI functions answer 96.
int dpiOf(HWND form) {
  RECT client{};
  ::GetClientRect(form, &client);
  return ::MulDiv(client.right, static_cast<int>(kwv::win32::kDesignDpi), kwv::kClientWidth);
}

struct DialogSearch {
  HWND owner, found;
};

BOOL CALLBACK matchDialog(HWND w, LPARAM l) {
  auto& s = *reinterpret_cast<DialogSearch*>(l);
  if (classOf(w) == "#32770" && ::GetWindow(w, GW_OWNER) == s.owner && ::IsWindowVisible(w)) {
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

// The control that has the focus in a window's thread.
HWND focusIn(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(w, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// A dialog's box that has the focus (the file name, in a file dialog).
HWND dialogBox(HWND dialog) {
  HWND f = focusIn(dialog);
  return f && ::IsChild(dialog, f) && classOf(f) == "Edit" ? f : nullptr;
}

// A box's index of the character at a point of its client area.
int charAt(HWND box, int x, int y) {
  return LOWORD(send(box, EM_CHARFROMPOS, 0, MAKELPARAM(x, y)));
}

// The screen's pixels in a rectangle of a window's client area, a row after
// another, each 0x00RRGGBB (the other way round from a COLORREF); empty
// when the screen cannot be read.
std::vector<DWORD> screenPixels(HWND w, const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return {};
  POINT origin{r.left, r.top};
  ::ClientToScreen(w, &origin);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC copy = ::CreateCompatibleDC(screen);
  HBITMAP picture = ::CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(copy, picture);
  const bool copied =
      ::BitBlt(copy, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != FALSE;
  ::SelectObject(copy, old);
  ::DeleteDC(copy);
  ::ReleaseDC(nullptr, screen);
  std::vector<DWORD> pixels;
  if (copied && bits) {
    const auto* first = static_cast<const DWORD*>(bits);
    pixels.assign(first, first + static_cast<std::size_t>(width) * height);
  }
  ::DeleteObject(picture);
  return pixels;
}

// The colour channels of a screen pixel.
int redOf(DWORD p) { return static_cast<int>((p >> 16) & 0xFF); }
int greenOf(DWORD p) { return static_cast<int>((p >> 8) & 0xFF); }
int blueOf(DWORD p) { return static_cast<int>(p & 0xFF); }

// How a box's text is drawn, from the screen's pixels in its text's
// rectangle: red or not, and the longest line through the middle.
int ink(HWND box) {
  RECT format{};
  send(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const int width = format.right - format.left, height = format.bottom - format.top;
  const std::vector<DWORD> pixels = screenPixels(box, format);
  if (pixels.empty()) return fail("the box's text cannot be read off the screen");
  const auto red = [](DWORD p) { return redOf(p) > 150 && greenOf(p) < 100 && blueOf(p) < 100; };
  const auto dark = [](DWORD p) { return redOf(p) < 100 && greenOf(p) < 100 && blueOf(p) < 100; };
  bool anyRed = false;
  for (const DWORD p : pixels) anyRed |= red(p);
  // Columns inked in one of the rows about the middle, and the longest run
  // of them.
  const int middle = height / 2;
  int best = 0, bestFrom = 0, run = 0;
  for (int x = 0; x < width; ++x) {
    bool inked = false;
    for (int y = std::max(0, middle - 2); y <= std::min(height - 1, middle + 2); ++y) {
      const DWORD p = pixels[static_cast<std::size_t>(y * width + x)];
      inked |= red(p) || dark(p);
    }
    run = inked ? run + 1 : 0;
    if (run > best) {
      best = run;
      bestFrom = x - run + 1;
    }
  }
  // A character's width, from where the first two characters stand.
  const int cell = std::max(1, static_cast<short>(LOWORD(send(box, EM_POSFROMCHAR, 1, 0))) -
                                   static_cast<short>(LOWORD(send(box, EM_POSFROMCHAR, 0, 0))));
  std::string line = "- -";
  if (best >= cell) {
    const int y = format.top + middle;
    line = std::to_string(charAt(box, format.left + bestFrom + 2, y)) + " " +
           std::to_string(charAt(box, format.left + bestFrom + best - 1, y));
  }
  print(std::string(anyRed ? "red" : "black") + " " + line);
  return 0;
}

// The colour a control's text is drawn in, read off the screen: "red",
// "amber", or "black" when it has neither.
int colour(HWND c) {
  RECT r{};
  ::GetClientRect(c, &r);
  const std::vector<DWORD> pixels = screenPixels(c, r);
  if (pixels.empty()) return fail("the control cannot be read off the screen");
  bool red = false, amber = false;
  for (const DWORD p : pixels) {
    red |= redOf(p) > 150 && greenOf(p) < 60 && blueOf(p) < 60;
    amber |= redOf(p) > 140 && greenOf(p) > 60 && greenOf(p) < 120 && blueOf(p) < 40;
  }
  print(red ? "red" : amber ? "amber" : "black");
  return 0;
}

// The mark at a box's right edge, read off the screen: "red" or "black"
// where the pixels left of the edge at the middle of the text line are so,
// "none" where they are neither.
int mark(HWND box) {
  RECT format{};
  send(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const int middle = (format.top + format.bottom) / 2;
  const RECT inside{format.right - 5, middle - 1, format.right - 2, middle + 2};
  const std::vector<DWORD> pixels = screenPixels(box, inside);
  if (pixels.empty()) return fail("the box cannot be read off the screen");
  int red = 0, dark = 0;
  for (const DWORD p : pixels) {
    red += redOf(p) > 200 && greenOf(p) < 80 && blueOf(p) < 80;
    dark += redOf(p) < 80 && greenOf(p) < 80 && blueOf(p) < 80;
  }
  const int all = static_cast<int>(pixels.size());
  print(red == all ? "red" : dark == all ? "black" : "none");
  return 0;
}

// A text button's caption as drawn, from the screen's pixels in its place:
// the rows with ink of the caption's green and those pixels.
int caption(HWND form, const kwv::ControlRow& row) {
  const RECT place = kwv::win32::placeAt(row, static_cast<unsigned>(dpiOf(form)));
  const std::vector<DWORD> pixels = screenPixels(form, place);
  if (pixels.empty()) return fail("the button cannot be read off the screen");
  const int width = place.right - place.left;
  int rows = 0, inked = 0;
  for (std::size_t from = 0; from < pixels.size(); from += static_cast<std::size_t>(width)) {
    int inRow = 0;
    for (int x = 0; x < width; ++x) {
      const DWORD p = pixels[from + static_cast<std::size_t>(x)];
      inRow += greenOf(p) > redOf(p) + 40 && greenOf(p) > blueOf(p) + 40;
    }
    rows += inRow > 0;
    inked += inRow;
  }
  print(std::to_string(rows) + " " + std::to_string(inked));
  return 0;
}

struct TipSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK matchTip(HWND w, LPARAM l) {
  auto& s = *reinterpret_cast<TipSearch*>(l);
  DWORD process = 0;
  ::GetWindowThreadProcessId(w, &process);
  if (process == s.process && classOf(w) == "tooltips_class32" && ::IsWindowVisible(w)) {
    s.found = w;
    return FALSE;
  }
  return TRUE;
}

// A tooltip of the window's process that shows.
HWND shownTip(HWND form) {
  TipSearch search{0, nullptr};
  ::GetWindowThreadProcessId(form, &search.process);
  ::EnumWindows(matchTip, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct TitledSearch {
  std::wstring title;
  HWND found;
};

BOOL CALLBACK matchTitled(HWND w, LPARAM l) {
  auto& s = *reinterpret_cast<TitledSearch*>(l);
  if (::IsWindowVisible(w) && textOf(w).rfind(s.title, 0) == 0) {
    s.found = w;
    return FALSE;
  }
  return TRUE;
}

struct ClassSearch {
  std::string className;
  HWND found;
};

BOOL CALLBACK matchClass(HWND w, LPARAM l) {
  auto& s = *reinterpret_cast<ClassSearch*>(l);
  if (classOf(w) == s.className && ::IsWindowVisible(w) && !textOf(w).empty()) {
    s.found = w;
    return FALSE;
  }
  return TRUE;
}

// A shown control of a class, with a text, in a shown window whose title
// begins with a text; nullptr when there is none.
// The clipboard made to hold only `data` in `format`; the clipboard owns it
// from then on.
int toClipboard(UINT format, HGLOBAL data) {
  if (!::OpenClipboard(nullptr)) {
    ::GlobalFree(data);
    return fail("the clipboard cannot be opened");
  }
  ::EmptyClipboard();
  const bool set = ::SetClipboardData(format, data) != nullptr;
  ::CloseClipboard();
  if (!set) ::GlobalFree(data);
  return set ? 0 : fail("the clipboard takes no data in that format");
}

// A message box's text: its static control, which has the number 0xFFFF.
BOOL CALLBACK matchQuestion(HWND w, LPARAM l) {
  if (!::IsWindowVisible(w) || classOf(w) != "#32770") return TRUE;
  HWND text = ::GetDlgItem(w, 0xFFFF);
  if (!text || textOf(text).empty()) return TRUE;
  *reinterpret_cast<HWND*>(l) = text;
  return FALSE;
}

// The text of a message box that shows, or nullptr.
HWND question() {
  HWND found = nullptr;
  ::EnumWindows(matchQuestion, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND textIn(const std::wstring& title, const std::string& className) {
  TitledSearch window{title, nullptr};
  ::EnumWindows(matchTitled, reinterpret_cast<LPARAM>(&window));
  if (!window.found) return nullptr;
  ClassSearch control{className, nullptr};
  ::EnumChildWindows(window.found, matchClass, reinterpret_cast<LPARAM>(&control));
  return control.found;
}

int layout(HWND form) {
  const int dpi = dpiOf(form);
  const auto at96 = [&](LONG v) { return std::to_string(::MulDiv(v, 96, dpi)); };
  for (HWND c : children(form)) {
    RECT r{};
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    const std::string limit =
        isBox(c) ? std::to_string(send(c, EM_GETLIMITTEXT, 0, 0)) : std::string("-");
    print(nameOf(c) + " | " + classOf(c) + " | " + at96(r.left) + " " + at96(r.top) + " " +
          std::to_string(::MulDiv(r.right, 96, dpi) - ::MulDiv(r.left, 96, dpi)) + " " +
          std::to_string(::MulDiv(r.bottom, 96, dpi) - ::MulDiv(r.top, 96, dpi)) + " | " + limit +
          " | " + utf8(textOf(c)));
  }
  return 0;
}

int fits(HWND form, const std::vector<std::string>& names) {
  // Where a box's text ends: where a character after it would start,
  // scrolled to the beginning (a box given a new text shows its start).
  // The text must end inside the rectangle the box draws its text in.
  int cut = 0;
  for (HWND c : children(form)) {
    if (!isBox(c)) continue;
    if (!names.empty() && std::find(names.begin(), names.end(), nameOf(c)) == names.end()) continue;
    const std::wstring text = textOf(c);
    const std::wstring longer = text + L'W';
    DWORD from = 0, to = 0;
    send(c, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longer.c_str()));
    const auto end = static_cast<short>(LOWORD(send(c, EM_POSFROMCHAR, text.size(), 0)));
    // The box as it was, its selection too.
    send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    send(c, EM_SETSEL, from, static_cast<LPARAM>(to));
    RECT format{};
    send(c, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    if (end <= 0 || format.right <= 0) return fail(nameOf(c) + " gives no place");
    if (end > format.right) {
      print(nameOf(c) + " shows \"" + utf8(text) + "\" up to " + std::to_string(end) + " of " +
            std::to_string(format.right) + " pixels");
      ++cut;
    }
  }
  return cut ? 1 : 0;
}

int run(const std::vector<std::wstring>& args) {
  if (args.empty()) return fail("no command");
  const std::string command = utf8(args[0]);
  if (command == "wait") {
    return waitFor([] { return window() && ::IsWindowVisible(window()); }, kStartWaitMs)
               ? 0
               : fail("no window");
  }
  if (command == "text-in") {
    if (args.size() < 3) return fail("no title or class");
    HWND c = nullptr;
    if (!waitFor([&] { return (c = textIn(args[1], utf8(args[2]))) != nullptr; })) {
      return fail("no " + utf8(args[2]) + " with a text in a window '" + utf8(args[1]) + "...'");
    }
    print(utf8(textOf(c)));
    return 0;
  }
  if (command == "question") {
    HWND text = nullptr;
    if (!waitFor([&] { return (text = question()) != nullptr; })) return fail("no question");
    print(utf8(textOf(text)));
    return 0;
  }
  if (command == "question-button") {
    if (args.size() < 2) return fail("no button named");
    HWND text = nullptr;
    if (!waitFor([&] { return (text = question()) != nullptr; })) return fail("no question");
    // Its buttons by their captions, "&" aside.
    for (HWND c = ::GetWindow(::GetParent(text), GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      std::wstring caption = textOf(c);
      std::erase(caption, L'&');
      if (classOf(c) != "Button" || caption != args[1]) continue;
      RECT r{};
      ::GetWindowRect(c, &r);
      print(std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
      return 0;
    }
    return fail("the question has no button " + utf8(args[1]));
  }
  if (command == "no-question") {
    return waitFor([&] { return question() == nullptr; }) ? 0 : fail("a question stays open");
  }
  HWND form = window();
  if (!form) return fail("no window");
  if (command == "get" || command == "set") {
    if (args.size() < 2) return fail("no control named");
    HWND c = control(utf8(args[1]));
    if (!c) return fail("no control " + utf8(args[1]));
    if (command == "get") {
      print(utf8(textOf(c)));
    } else {
      if (args.size() < 3) return fail("no text");
      send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()));
    }
    return 0;
  }
  if (command == "focus") {
    HWND f = focusIn(form);
    if (!f) return fail("no focus");
    DWORD from = 0, to = 0;
    send(f, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    print(nameOf(f) + " " + std::to_string(from) + " " + std::to_string(to));
    return 0;
  }
  if (command == "type") {
    // The characters a key would give, posted into the window's queue as a
    // key's are: beyond the keyboard's layout, where a key of X's would
    // have to be lent for a moment, and Wine, busy, may miss it.
    if (args.size() < 2) return fail("no text");
    HWND f = focusIn(form);
    if (!f) return fail("no focus");
    for (const wchar_t unit : args[1]) ::PostMessageW(f, WM_CHAR, unit, 1);
    return 0;
  }
  if (command == "size") {
    RECT r{};
    ::GetClientRect(form, &r);
    print(std::to_string(r.right) + " " + std::to_string(r.bottom));
    return 0;
  }
  if (command == "origin") {
    POINT origin{0, 0};
    ::ClientToScreen(form, &origin);
    print(std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
          std::to_string(dpiOf(form)));
    return 0;
  }
  if (command == "layout") return layout(form);
  if (command == "caption") {
    const kwv::ControlRow* row =
        args.size() < 2 ? nullptr : kwv::win32::controlRow(kwv::win32::controlId(utf8(args[1])));
    if (!row || kwv::win32::isChildWindow(*row)) return fail("no button named");
    return caption(form, *row);
  }
  if (command == "colour") {
    if (args.size() < 2) return fail("no control named");
    HWND c = control(utf8(args[1]));
    return c ? colour(c) : fail("no control " + utf8(args[1]));
  }
  if (command == "first" || command == "ink" || command == "mark") {
    if (args.size() < 2) return fail("no box named");
    HWND c = control(utf8(args[1]));
    if (!c || !isBox(c)) return fail("no box " + utf8(args[1]));
    if (command == "ink") return ink(c);
    if (command == "mark") return mark(c);
    print(std::to_string(send(c, EM_GETFIRSTVISIBLELINE, 0, 0)));
    return 0;
  }
  if (command == "clip") {
    if (args.size() < 2) return fail("no text");
    const std::size_t bytes = (args[1].size() + 1) * sizeof(wchar_t);
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!data) return fail("no memory for the clipboard");
    std::memcpy(::GlobalLock(data), args[1].c_str(), bytes);
    ::GlobalUnlock(data);
    return toClipboard(CF_UNICODETEXT, data);
  }
  if (command == "clip-picture") {
    // A picture of 8 x 8 blue pixels, and no text.
    constexpr int kSide = 8;
    const std::size_t bytes = sizeof(BITMAPINFOHEADER) + kSide * kSide * 4;
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!data) return fail("no memory for the clipboard");
    auto* header = static_cast<BITMAPINFOHEADER*>(::GlobalLock(data));
    *header = {sizeof(BITMAPINFOHEADER), kSide, kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    auto* pixel = reinterpret_cast<DWORD*>(header + 1);
    for (int i = 0; i < kSide * kSide; ++i) pixel[i] = 0x0000FF;
    ::GlobalUnlock(data);
    return toClipboard(CF_DIB, data);
  }
  if (command == "tip") {
    HWND tip = shownTip(form);
    if (!tip) return fail("no tooltip");
    print(utf8(textOf(tip)));
    return 0;
  }
  if (command == "no-tip") {
    return waitFor([&] { return shownTip(form) != nullptr; }, 2000)
               ? fail("a tooltip shows: " + utf8(textOf(shownTip(form))))
               : 0;
  }
  if (command == "fits") {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.size(); ++i) names.push_back(utf8(args[i]));
    return fits(form, names);
  }
  if (command == "dialog") {
    HWND d = nullptr;
    if (!waitFor([&] { return (d = dialogOf(form)) != nullptr && dialogBox(d); })) {
      return fail(d ? "the dialog has no box with the focus" : "no dialog");
    }
    print(utf8(textOf(d)));
    return 0;
  }
  if (command == "dialog-text") {
    HWND d = dialogOf(form);
    HWND box = d ? dialogBox(d) : nullptr;
    if (!box) return fail("no dialog with a box with the focus");
    print(utf8(textOf(box)));
    return 0;
  }
  if (command == "no-dialog") {
    return waitFor([&] { return !dialogOf(form) && ::IsWindowEnabled(form); })
               ? 0
               : fail("the dialog stays open");
  }
  return fail("unknown command " + command);
}

// Commands from standard input, a line each, until it ends.
int serve() {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    pending.append(buffer, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t idEnd = line.find('\t');
      answering = line.substr(0, idEnd);
      if (answering.empty()) answering = "-";
      std::vector<std::wstring> args;
      for (std::size_t from = idEnd == std::string::npos ? line.size() : idEnd + 1;
           idEnd != std::string::npos;) {
        const std::size_t tab = line.find('\t', from);
        args.push_back(wide(line.substr(from, tab - from)));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      print("kwv-probe-end " + std::to_string(run(args)));
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring_view(argv[1]) == L"serve") return serve();
  return run(std::vector<std::wstring>(argv + 1, argv + argc));
}
