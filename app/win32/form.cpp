#include "form.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "boxes.h"
#include "control_id.h"
#include "cp1250.h"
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

int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen) {
  *reinterpret_cast<bool*>(seen) = true;
  return 0;
}

bool fontInstalled(const std::wstring& family) {
  // Asked once a family: the fonts are made anew at each change of DPI.
  static std::map<std::wstring, bool> known;
  if (const auto it = known.find(family); it != known.end()) return it->second;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, fontFound, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  known.emplace(family, found);
  return found;
}

// A font by its character height at 96 dpi, scaled to the screen; its
// stand-in where the Windows font is missing. The character set asked for
// is the Central European one or the default (that of the system's code
// page), never the Western one, whose bitmap fonts lack the Polish letters.
HFONT makeFont(const Typeface& typeface, unsigned dpi) {
  LOGFONTW f{};
  f.lfHeight = -::MulDiv(typeface.pixelSize, static_cast<int>(dpi), kDesignDpi);
  // The width is rounded down: a run of characters is then never wider than
  // at 96 dpi scaled, so a box sized for it still shows it whole.
  f.lfWidth = typeface.advance * static_cast<int>(dpi) / static_cast<int>(kDesignDpi);
  f.lfWeight = typeface.bold ? FW_BOLD : FW_NORMAL;
  f.lfCharSet = typeface.centralEuropean ? EASTEUROPE_CHARSET : DEFAULT_CHARSET;
  const std::wstring family = wide(typeface.family);
  const std::wstring face = fontInstalled(family) ? family : wide(typeface.fallback);
  face.copy(f.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&f);
}

// Whether a bold font draws a character heavier than the same face at
// normal weight, by the ink each puts down. The boxes' stand-in, hinted to
// whole pixels, draws the arrows' ">" at 15 pixels as thin in bold as in
// regular.
bool drawnBold(HDC dc, HFONT bold, Typeface typeface, unsigned dpi, wchar_t ch) {
  typeface.bold = false;
  HFONT regular = makeFont(typeface, dpi);
  // Each drawn black on white in a picture of the size a character takes.
  const int size = 2 * ::MulDiv(typeface.pixelSize, static_cast<int>(dpi), kDesignDpi);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC picture = ::CreateCompatibleDC(dc);
  const auto drawn = [&](HFONT font) -> long {
    void* bits = nullptr;
    HBITMAP surface = ::CreateDIBSection(picture, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    long ink = 0;
    if (!surface || !bits) return ink;
    HGDIOBJ oldSurface = ::SelectObject(picture, surface);
    HGDIOBJ oldFont = ::SelectObject(picture, font);
    const RECT all{0, 0, size, size};
    ::FillRect(picture, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(picture, RGB(0, 0, 0));
    ::SetBkMode(picture, TRANSPARENT);
    ::TextOutW(picture, 0, 0, &ch, 1);
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int i = 0; i < size * size; ++i) ink += 255 - static_cast<long>(pixels[i] & 0xFF);
    ::SelectObject(picture, oldFont);
    ::SelectObject(picture, oldSurface);
    ::DeleteObject(surface);
    return ink;
  };
  const bool heavier = 4 * drawn(bold) >= 5 * drawn(regular);
  ::DeleteDC(picture);
  ::DeleteObject(regular);
  return heavier;
}

// A box text as Windows-1250 bytes: a character the code page cannot hold
// (a pair of surrogates counting as one) becomes "?".
std::string toBoxBytes(std::wstring_view text) {
  return cp1250::fromUtf16Lossy({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

std::wstring fromBoxBytes(std::string_view bytes) { return wide(cp1250::toUtf8(bytes)); }

TForm1* formOf(HWND window) {
  return reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void showException(HWND owner, const char* message) {
  ::MessageBoxW(owner, wide(message).c_str(), wide(kApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

TForm1::TForm1(HINSTANCE instance) : instance_(instance) {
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

void TForm1::makeTooltips() {
  INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&classes);
  tooltips_ =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
  if (!tooltips_) {
    throw std::runtime_error("the tooltips cannot be made: " + systemText(::GetLastError()));
  }
  // A reason of several lines shows them as lines, and stays while the
  // mouse rests on it.
  ::SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, scaled(600));
  ::SendMessageW(tooltips_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(32767, 0));
  // The boxes and the status line are tools by their windows, the buttons
  // by their places on the window's surface; an empty text shows no tip.
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  tool.lpszText = const_cast<wchar_t*>(L"");
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  std::vector<HWND> windows = boxes_;
  windows.push_back(Label1);
  for (HWND w : windows) {
    tool.uId = reinterpret_cast<UINT_PTR>(w);
    ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  tool.uFlags = TTF_SUBCLASS;
  for (const Button& b : buttons_) {
    const std::wstring hint = wide(buttonHint(buttonNumber(b.row->name)));
    if (hint.empty()) continue;
    tool.uId = static_cast<UINT_PTR>(controlId(b.row->name));
    tool.rect = b.place;
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());
    ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  for (HWND box : boxes_) showWhatGoesOut(box);
}

void TForm1::placeButtonTips() {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  for (const Button& b : buttons_) {
    tool.uId = static_cast<UINT_PTR>(controlId(b.row->name));
    tool.rect = b.place;
    ::SendMessageW(tooltips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TForm1::setTip(UINT_PTR tool, const std::string& text) {
  const std::wstring shown = wide(text);
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = window_;
  info.uId = tool;
  info.lpszText = const_cast<wchar_t*>(shown.c_str());
  ::SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::string_view TForm1::boxName(HWND w) const {
  if (!w || ::GetParent(w) != window_) return {};
  const ControlRow* row = controlRow(::GetDlgCtrlID(w));
  return row && row->kind == ControlKind::Edit ? std::string_view(row->name) : std::string_view();
}

void TForm1::showWhatGoesOut(HWND box) {
  const std::string_view name = boxName(box);
  setTip(reinterpret_cast<UINT_PTR>(box), boxFeedback(name, boxText(name)).hint);
  // Its colour and what is struck through are drawn anew.
  ::InvalidateRect(box, nullptr, TRUE);
}

void TForm1::strikeWhatIsCut(HWND box) {
  const std::string_view name = boxName(box);
  const std::string text = boxText(name);
  const int sent = boxFeedback(name, text).sentChars;
  const int length = static_cast<int>(text.size());
  if (sent < 0 || sent >= length) return;
  // A line at the middle of the text line, from where the first character
  // that is not sent starts to where the last one ends; a character
  // scrolled out of sight has its place outside the box.
  const auto xOf = [box](int index) {
    return static_cast<int>(
        static_cast<short>(LOWORD(::SendMessageW(box, EM_POSFROMCHAR, index, 0))));
  };
  RECT format{};
  ::SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  HDC dc = ::GetDC(box);
  HGDIOBJ old = ::SelectObject(dc, boxFont_);
  const std::wstring last = fromBoxBytes(std::string_view(text).substr(text.size() - 1));
  SIZE lastSize{};
  ::GetTextExtentPoint32W(dc, last.c_str(), static_cast<int>(last.size()), &lastSize);
  const int thickness = std::max(1, scaled(2));
  RECT line{xOf(sent), (format.top + format.bottom - thickness) / 2, xOf(length - 1) + lastSize.cx,
            0};
  line.bottom = line.top + thickness;
  if (::IntersectRect(&line, &line, &format)) {
    ::HideCaret(box);
    ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_WINDOWTEXT));
    ::ShowCaret(box);
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(box, dc);
}

void TForm1::showStart(HWND box) {
  ::SendMessageW(box, EM_SETSEL, 0, 0);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

int TForm1::scaled(int pixels) const { return win32::scaled(pixels, dpi_); }

void TForm1::makeFonts() {
  windowFont_ = makeFont(kWindowFont, dpi_);
  boxFont_ = makeFont(kBoxFont, dpi_);
  arrowFont_ = makeFont(buttonFont(ControlKind::ArrowButton), dpi_);
  largeFont_ = makeFont(buttonFont(ControlKind::AutoTestButton), dpi_);
  HDC dc = ::GetDC(window_);
  overstrikeArrows_ = !drawnBold(dc, arrowFont_, buttonFont(ControlKind::ArrowButton), dpi_, L'>');
  ::ReleaseDC(window_, dc);
}

void TForm1::deleteFonts() {
  for (HFONT f : {windowFont_, boxFont_, arrowFont_, largeFont_}) {
    if (f) ::DeleteObject(f);
  }
}

HFONT TForm1::fontOf(ControlKind kind) const {
  switch (kind) {
    case ControlKind::Edit:
      return boxFont_;
    case ControlKind::Label:
    case ControlKind::StatusLine:
    case ControlKind::PictureButton:
      return windowFont_;
    case ControlKind::ArrowButton:
      return arrowFont_;
    default:
      return largeFont_;
  }
}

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
  // No read-only box, no question before overwriting, a name that does not
  // exist accepted, and no entry in the system's recent documents.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_DONTADDTORECENT;
  if (!showDialog(&dialog)) return std::nullopt;
  lastFiles_.confirmed(which, utf8(file.c_str()));
  return lastFiles_.of(which);
}

void TForm1::click(int button) {
  runGuarded([this, button] { actions_.click(button); },
             [this](const std::string& message) { showException(window_, message.c_str()); });
  // Why the last action failed, or what it sent otherwise than typed.
  setTip(reinterpret_cast<UINT_PTR>(Label1), actions_.reason());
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
      if (!::OpenClipboard(box)) return 0;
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
      strikeWhatIsCut(box);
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

int TForm1::buttonAt(POINT point) const {
  // A box that overlaps a button's edge is over it: while the mouse is
  // held, its moves come to the window even there.
  HWND under = ::ChildWindowFromPointEx(window_, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  if (under && under != window_) return -1;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (::PtInRect(&buttons_[i].place, point)) return static_cast<int>(i);
  }
  return -1;
}

void TForm1::redrawButton(int button) {
  if (button >= 0) {
    ::InvalidateRect(window_, &buttons_[static_cast<std::size_t>(button)].place, FALSE);
  }
}

// A button follows the mouse: it shows a frame while the mouse is over it
// and clicks when the left button, pressed over it, is released over it.
void TForm1::mouseMoved(POINT point) {
  const int under = buttonAt(point);
  if (under != hot_) {
    redrawButton(hot_);
    hot_ = under;
    redrawButton(hot_);
  }
  // Asked again after a capture, which may have ended the last request.
  if (hot_ >= 0 && !trackingLeave_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
    trackingLeave_ = ::TrackMouseEvent(&track) != FALSE;
  }
  if (pressed_ >= 0 && (under == pressed_) != pressedInside_) {
    pressedInside_ = under == pressed_;
    redrawButton(pressed_);
  }
}

void TForm1::mousePressed(POINT point) {
  pressed_ = buttonAt(point);
  if (pressed_ < 0) return;
  pressedInside_ = true;
  ::SetCapture(window_);
  redrawButton(pressed_);
}

void TForm1::mouseReleased() {
  if (pressed_ < 0) return;
  const int button = pressed_;
  const bool clicked = pressedInside_;
  ::ReleaseCapture();  // WM_CAPTURECHANGED ends the press
  if (clicked) {
    ::UpdateWindow(window_);  // drawn released while the action runs
    click(buttonNumber(buttons_[static_cast<std::size_t>(button)].row->name));
  }
}

void TForm1::paint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window_, &paint);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    RECT common{};
    if (::IntersectRect(&common, &paint.rcPaint, &buttons_[i].place)) {
      paintButton(dc, static_cast<int>(i));
    }
  }
  ::EndPaint(window_, &paint);
}

// Flat buttons show a thin raised frame under the mouse and a sunken one
// while pressed; picture buttons are always raised.
void TForm1::paintButton(HDC dc, int index) const {
  const Button& button = buttons_[static_cast<std::size_t>(index)];
  const bool pressed = index == pressed_ && pressedInside_;
  RECT r = button.place;
  ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
  const ControlRow& row = *button.row;
  if (row.kind == ControlKind::PictureButton) {
    ::DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  } else if (pressed) {
    ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  } else if (index == hot_ && pressed_ < 0) {
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  }
  const int shift = pressed ? 1 : 0;
  ::OffsetRect(&r, shift, shift);
  if (button.picture) {
    const int size = scaled(16);
    ::DrawIconEx(dc, (r.left + r.right - size) / 2, (r.top + r.bottom - size) / 2, button.picture,
                 size, size, 0, nullptr, DI_NORMAL);
  } else {
    const Rgb colour = buttonColour(row.kind);
    ::SetTextColor(dc, RGB(colour.red, colour.green, colour.blue));
    ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = ::SelectObject(dc, fontOf(row.kind));
    const std::wstring caption = wide(row.caption);
    constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, kFormat);
    if (row.kind == ControlKind::ArrowButton && overstrikeArrows_) {
      // Bold as the system makes a face bold that has no bold of its own:
      // drawn again a pixel to the right.
      ::OffsetRect(&r, std::max(1, scaled(1)), 0);
      ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, kFormat);
    }
    ::SelectObject(dc, old);
  }
}

}  // namespace kwv::win32
