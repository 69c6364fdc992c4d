// The Win32 window's buttons, drawn on its surface: how they follow the
// mouse and how they look.
#include "form.h"

#include <algorithm>
#include <string>

#include "win32_text.h"

namespace kwv::win32 {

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
