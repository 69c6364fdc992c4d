#include "form.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "box_text.h"
#include "boxes.h"
#include "control_id.h"
#include "cp1250.h"
#include "messages.h"
#include "picture.h"
#include "win32_text.h"

#include "../pictures/open.xpm"
#include "../pictures/save.xpm"

namespace kwv::win32 {
namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

WNDPROC editProc = nullptr;  // the system's EDIT procedure, which the boxes call on to

// A function of user32 that older Windows lacks (the DPI functions came
// with Windows 10), or nullptr.
template <typename Function>
Function userFunction(const char* name) {
  const FARPROC f = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(f));
}

unsigned dpiOf(HWND window) {
  if (const auto f = userFunction<UINT(WINAPI*)(HWND)>("GetDpiForWindow")) return f(window);
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return static_cast<unsigned>(dpi);
}

// The outer size of the window for a client area at a DPI.
RECT outerRect(int width, int height, unsigned dpi) {
  RECT r{0, 0, width, height};
  if (const auto f = userFunction<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
          "AdjustWindowRectExForDpi")) {
    f(&r, kFormStyle, FALSE, 0, dpi);
  } else {
    ::AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
  }
  return r;
}

TForm1* formOf(HWND window) {
  return reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void showException(HWND owner, const char* message) {
  ::MessageBoxW(owner, wide(message).c_str(), wide(kApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

TForm1::TForm1(HINSTANCE instance) : instance_(instance) {
  // The window's reasons and warnings are Polish, as all of its texts.
  useMessages(MessageLanguage::Polish);
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = windowProc;
  form.hInstance = instance;
  form.hIcon = ::LoadIconW(instance, L"MAINICON");
  form.hIconSm = static_cast<HICON>(::LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), 0));
  form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  if (!::RegisterClassExW(&form)) {
    throw std::runtime_error("the window class cannot be registered: " +
                             systemText(::GetLastError()));
  }

  // Made on the primary screen, at whose DPI it is then laid out and centred.
  MONITORINFO screen{};
  screen.cbSize = sizeof(screen);
  ::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &screen);
  const RECT& area = screen.rcWork;
  window_ =
      ::CreateWindowExW(0, kFormClass, wide(kWindowTitle).c_str(), kFormStyle, area.left, area.top,
                        kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!window_) {
    throw std::runtime_error("the window cannot be made: " + systemText(::GetLastError()));
  }
  dpi_ = dpiOf(window_);
  makeFonts();
  createControls();
  makeTooltips();

  const RECT outer = outerRect(scaled(kClientWidth), scaled(kClientHeight), dpi_);
  const Rect place =
      placeWindow(outer.right - outer.left, outer.bottom - outer.top,
                  {area.left, area.top, area.right - area.left, area.bottom - area.top});
  ::SetWindowPos(window_, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm1::~TForm1() {
  if (window_) ::DestroyWindow(window_);
  for (const Button& b : buttons_) {
    if (b.picture) ::DestroyIcon(b.picture);
  }
  deleteFonts();
  if (dialogs_) ::FreeLibrary(dialogs_);
}

void TForm1::show() {
  ::ShowWindow(window_, SW_SHOW);
  ::UpdateWindow(window_);
}

void TForm1::createControls() {
  const auto& rows = controlRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    const RECT r = placeOf(row);
    if (!isChildWindow(row)) {
      Button& b = buttons_.emplace_back(Button{&row, r});
      if (row.picture != Picture::None) {
        b.picture = iconFromXpm(row.picture == Picture::Open ? kOpenPicture : kSavePicture);
      }
      continue;
    }
    const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i));
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    const int x = r.left, y = r.top, width = r.right - r.left, height = r.bottom - r.top;
    HWND c = nullptr;
    if (row.kind == ControlKind::Edit) {
      const BoxInfo& info = *findBox(row.name);
      // The system's own edit box, so that screen readers and UI automation
      // know it; its messages come to boxProc first.
      c = ::CreateWindowExW(0, L"EDIT", fromBoxBytes(info.startText).c_str(),
                            kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, x, y, width, height,
                            window_, id, instance_, nullptr);
      if (c) {
        const auto own = reinterpret_cast<LONG_PTR>(boxProc);
        editProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(c, GWLP_WNDPROC, own));
        // The limit holds for typing and pasting; a text the program sets
        // is kept whole.
        ::SendMessageW(c, EM_LIMITTEXT, static_cast<WPARAM>(info.maxLength), 0);
      }
    } else {
      // One line, cut at the right edge, "&" shown as it is. The status
      // line takes the mouse, for its tooltip.
      const bool status = row.kind == ControlKind::StatusLine;
      c = ::CreateWindowExW(0, L"STATIC", wide(row.caption).c_str(),
                            kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX | (status ? SS_NOTIFY : 0), x,
                            y, width, height, window_, id, instance_, nullptr);
      if (status) Label1 = c;
    }
    if (!c) throw std::runtime_error("a control cannot be made: " + systemText(::GetLastError()));
    applyFont(c, row);
    controls_.emplace(row.name, c);
  }
  for (const BoxInfo& box : kBoxes) boxes_.push_back(control(box.name));
}

int TForm1::scaled(int pixels) const { return win32::scaled(pixels, dpi_); }

RECT TForm1::placeOf(const ControlRow& row) const {
  RECT r = placeAt(row, dpi_);
  if (row.kind == ControlKind::Label) {
    // A label sizes itself to its text, measured as the label draws it, and
    // is never narrower than its place: a bitmap font can draw a pixel
    // wider than it measures, which cost "Adres Nowy:" its colon.
    HDC dc = ::GetDC(window_);
    HGDIOBJ old = ::SelectObject(dc, fontOf(row.kind));
    const std::wstring text = wide(row.caption);
    RECT extent{};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
                DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(window_, dc);
    r.right = std::max(r.right, r.left + extent.right);
    r.bottom = r.top + extent.bottom;
  }
  return r;
}

void TForm1::applyFont(HWND c, const ControlRow& row) const {
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(row.kind)), FALSE);
  if (row.kind == ControlKind::Edit) {
    // No margins beyond the blank pixel inside the border line, which the
    // box keeps itself: a box is sized for its characters and its border,
    // so that its longest text shows whole, the caret after it included.
    ::SendMessageW(c, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  }
}

void TForm1::layOut() {
  for (Button& b : buttons_) b.place = placeOf(*b.row);
  placeButtonTips();
  for (const ControlRow& row : controlRows()) {
    if (!isChildWindow(row)) continue;
    HWND c = control(row.name);
    applyFont(c, row);
    const RECT r = placeOf(row);
    ::SetWindowPos(c, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(window_, nullptr, TRUE);
}

HWND TForm1::control(std::string_view name) const {
  const auto it = controls_.find(name);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::string(name));
  return it->second;
}

std::string TForm1::boxText(std::string_view name) const {
  HWND box = control(name);
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(box)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
  return toBoxBytes(text);
}

void TForm1::setBoxText(std::string_view name, std::string_view text) {
  HWND box = control(name);
  ::SetWindowTextW(box, fromBoxBytes(text).c_str());
  showStart(box);
}

void TForm1::setStatus(std::string_view text) { ::SetWindowTextW(Label1, wide(text).c_str()); }

bool TForm1::confirm(std::string_view question) {
  return ::MessageBoxW(window_, wide(question).c_str(), wide(kApplicationTitle).c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::string> TForm1::chooseFile(FileDialog which) {
  // The dialogs' DLL is loaded when a dialog is first shown: it costs a
  // window that never shows one a third more memory.
  if (!dialogs_) dialogs_ = ::LoadLibraryW(L"comdlg32.dll");
  if (!dialogs_) {
    throw std::runtime_error("the file dialogs cannot be loaded: " + systemText(::GetLastError()));
  }
  const bool open = which == FileDialog::Open;
  using ShowDialog = BOOL(WINAPI*)(OPENFILENAMEW*);
  const auto showDialog = reinterpret_cast<ShowDialog>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(dialogs_, open ? "GetOpenFileNameW" : "GetSaveFileNameW")));
  if (!showDialog) throw std::runtime_error("the file dialogs cannot be loaded");

  const FileDialogSettings& settings = fileDialogSettings(which);
  // One file type: its description and pattern, each ended by a NUL, and a
  // NUL after the last (the string's own).
  std::wstring filter = wide(settings.description);
  filter += L'\0';
  filter += wide(settings.pattern);
  filter += L'\0';
  const std::wstring extension = wide(settings.defaultExtension);
  // The dialog opens on the file last confirmed in it.
  std::wstring file = wide(lastFiles_.of(which));
  file.resize(32768, L'\0');

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrDefExt = extension.c_str();
  // No read-only box, a name that does not exist accepted, and no entry in
  // the system's recent documents; the save dialog asks before it replaces
  // a file that exists.
  dialog.Flags =
      OFN_EXPLORER | OFN_HIDEREADONLY | OFN_DONTADDTORECENT | (open ? 0 : OFN_OVERWRITEPROMPT);
  if (!showDialog(&dialog)) return std::nullopt;
  lastFiles_.confirmed(which, utf8(file.c_str()));
  return lastFiles_.of(which);
}

void TForm1::click(int button) {
  runGuarded([this, button] { actions_.click(button); },
             [this](const std::string& message) { showException(window_, message.c_str()); });
  // Why the last action failed, or what it sent otherwise than typed, and
  // its colour: a warning and a failure each look apart from a success.
  setTip(reinterpret_cast<UINT_PTR>(Label1), actions_.reason());
  ::InvalidateRect(Label1, nullptr, TRUE);
}

bool TForm1::pressKey(const MSG& message) {
  if (message.message != WM_KEYDOWN ||
      (message.hwnd != window_ && ::GetParent(message.hwnd) != window_)) {
    return false;
  }
  // Ctrl alone: AltGr (Ctrl+Alt) with a letter types a Polish one.
  if (::GetKeyState(VK_CONTROL) >= 0 || ::GetKeyState(VK_MENU) < 0 || ::GetKeyState(VK_SHIFT) < 0) {
    return false;
  }
  std::optional<WindowKey> key;
  if (message.wParam == VK_RETURN) key = WindowKey::CtrlEnter;
  if (message.wParam == 'S') key = WindowKey::CtrlS;
  if (message.wParam == 'O') key = WindowKey::CtrlO;
  if (!key) return false;
  if (const int button = buttonOfKey(*key, boxName(message.hwnd))) click(button);
  return true;
}

void TForm1::moveFocus(HWND from, bool backwards) {
  const auto n = boxes_.size();
  std::size_t i = 0;
  while (i < n && boxes_[i] != from) ++i;
  ::SetFocus(boxes_[(i + (backwards ? n - 1 : 1)) % n]);
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  TForm1* form = formOf(window);
  if (!form) return ::DefWindowProcW(window, message, w, l);
  try {
    return form->handle(message, w, l);
  } catch (const std::exception& e) {
    showException(window, e.what());
    return 0;
  }
}

LRESULT TForm1::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        // The box that has the focus gets it back when the window returns.
        HWND f = ::GetFocus();
        if (f && ::GetParent(f) == window_) focused_ = f;
      } else if (!HIWORD(w)) {
        // The first activation puts the focus into Edit1, its text selected.
        restoreFocus_ = focused_ != nullptr;
        ::SetFocus(focused_ ? focused_ : boxes_.front());
        restoreFocus_ = false;
      }
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      const HFONT old[] = {windowFont_, boxFont_, arrowFont_, largeFont_};
      makeFonts();
      const RECT& suggested = *reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      layOut();
      for (HFONT f : old) ::DeleteObject(f);
      return 0;
    }
    case WM_PAINT:
      paint();
      return 0;
    case WM_COMMAND:
      if (HIWORD(w) == EN_CHANGE && !boxName(reinterpret_cast<HWND>(l)).empty()) {
        showWhatGoesOut(reinterpret_cast<HWND>(l));
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The status line in the colour of how the last click went.
      const LRESULT brush = ::DefWindowProcW(window_, message, w, l);
      const auto colour = statusColour(actions_.tone());
      if (reinterpret_cast<HWND>(l) == Label1 && colour) {
        ::SetTextColor(reinterpret_cast<HDC>(w), RGB(colour->red, colour->green, colour->blue));
      }
      return brush;
    }
    case WM_CTLCOLOREDIT: {
      const LRESULT brush = ::DefWindowProcW(window_, message, w, l);
      const std::string_view name = boxName(reinterpret_cast<HWND>(l));
      if (!name.empty() && boxFeedback(name, boxText(name)).numberNotAsTyped) {
        ::SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 0, 0));
      }
      return brush;
    }
    case WM_MOUSEMOVE:
      mouseMoved({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      redrawButton(hot_);
      hot_ = -1;
      return 0;
    case WM_LBUTTONDOWN:
      mousePressed({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_LBUTTONUP:
      mouseReleased();
      return 0;
    case WM_CAPTURECHANGED:  // the press ends; the button under the mouse shows its frame
      redrawButton(pressed_);
      redrawButton(hot_);
      pressed_ = -1;
      trackingLeave_ = false;
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

LRESULT CALLBACK TForm1::boxProc(HWND box, UINT message, WPARAM w, LPARAM l) {
  return formOf(::GetParent(box))->handleBox(box, message, w, l);
}

LRESULT TForm1::handleBox(HWND box, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
      if (w == VK_TAB) {  // Tab and Shift+Tab go round the boxes
        moveFocus(box, ::GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      break;
    case WM_CHAR:
      // Tab, Enter and Escape start nothing and put nothing in; a character
      // that Windows-1250 cannot hold goes in as "?", a pair of surrogates
      // as one.
      if (w == L'\t' || w == L'\r' || w == L'\n' || w == 0x1B) return 0;
      if (IS_LOW_SURROGATE(w)) return 0;  // its high half already went in as "?"
      if (w >= 0x20) w = cp1250::toUnicode(cp1250::heldByte(static_cast<char32_t>(w)));
      break;
    case WM_PASTE: {
      // The first line of the clipboard, as the box will hold it; the box's
      // limit cuts it.
      // Only text: a clipboard that holds none (a picture) changes nothing.
      if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(box)) return 0;
      std::wstring text;
      if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
          text = p;
          ::GlobalUnlock(data);
        }
      }
      ::CloseClipboard();
      text = fromBoxBytes(toBoxBytes(text.substr(0, text.find_first_of(L"\r\n"))));
      ::SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
      showStart(box);
      return 0;
    }
    case WM_PAINT: {
      const LRESULT r = ::CallWindowProcW(editProc, box, message, w, l);
      markWhatIsHidden(box);
      return r;
    }
    case WM_KILLFOCUS: {
      // A box left shows its text from the start, as after a load or a paste.
      const LRESULT r = ::CallWindowProcW(editProc, box, message, w, l);
      showStart(box);
      return r;
    }
    case WM_LBUTTONDOWN: {
      mouseFocus_ = true;
      const LRESULT r = ::CallWindowProcW(editProc, box, message, w, l);
      mouseFocus_ = false;
      return r;
    }
    case WM_SETFOCUS: {
      // Entering a box other than by a click selects its text; getting the
      // window back leaves the selection as it was.
      const LRESULT r = ::CallWindowProcW(editProc, box, message, w, l);
      if (!mouseFocus_ && !restoreFocus_) ::SendMessageW(box, EM_SETSEL, 0, -1);
      return r;
    }
    default:
      break;
  }
  return ::CallWindowProcW(editProc, box, message, w, l);
}

}  // namespace kwv::win32
