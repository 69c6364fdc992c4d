// What the Win32 window shows beside the boxes' texts: the tooltips of the
// boxes, the buttons and the status line, and what a box's frame does not
// carry, struck through.
#include "form.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "box_text.h"
#include "control_id.h"
#include "win32_text.h"

namespace kwv::win32 {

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

void TForm1::markWhatIsHidden(HWND box) {
  const std::string_view name = boxName(box);
  const std::string text = boxText(name);
  if (text.empty()) return;
  const int sent = boxFeedback(name, text).sentChars;
  const int length = static_cast<int>(text.size());
  const bool cut = sent >= 0 && sent < length;
  // Where a character starts; one scrolled out of sight has its place
  // outside the box.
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
  const int end = xOf(length - 1) + lastSize.cx;
  const int middle = (format.top + format.bottom) / 2;
  ::HideCaret(box);
  if (cut) {
    // A line at the middle of the text line, from where the first
    // character that is not sent starts to where the last one ends.
    const int thickness = std::max(1, scaled(2));
    RECT line{xOf(sent), middle - thickness / 2, end, middle - thickness / 2 + thickness};
    if (::IntersectRect(&line, &line, &format)) {
      ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  }
  const int right = format.right - 1;
  if (end > format.right) {
    // The text runs on out of sight: a triangle at the right edge, pointing
    // right, red where what is out of sight is not sent either.
    const bool red = cut && xOf(sent) <= right;
    const COLORREF colour = red ? RGB(kCutMarkColour.red, kCutMarkColour.green, kCutMarkColour.blue)
                                : ::GetSysColor(COLOR_WINDOWTEXT);
    const int w = scaled(kMoreMarkWidth);
    const POINT corners[] = {{right, middle}, {right - w, middle - w}, {right - w, middle + w}};
    HBRUSH brush = ::CreateSolidBrush(colour);
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::Polygon(dc, corners, 3);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
  }
  ::ShowCaret(box);
  ::SelectObject(dc, old);
  ::ReleaseDC(box, dc);
}

void TForm1::showStart(HWND box) {
  ::SendMessageW(box, EM_SETSEL, 0, 0);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

}  // namespace kwv::win32
