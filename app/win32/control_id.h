// The Win32 window's controls by number and place. Each row of the window
// description has the identifier of its place in the table plus 100. The
// boxes, labels and status line are child windows with that identifier;
// the buttons are drawn on the window's own surface, each in its place
// scaled to the window's DPI. The window and the test helper that drives it
// both count and place so.
#pragma once

#include <windows.h>

#include <string_view>

#include "window_layout.h"

namespace kwv::win32 {

inline constexpr int kFirstControlId = 100;
inline constexpr unsigned kDesignDpi = 96;

// The identifier of a control by its name, or 0 for a name the window lacks.
inline int controlId(std::string_view name) {
  const auto& rows = controlRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name == name) return kFirstControlId + static_cast<int>(i);
  }
  return 0;
}

// The row of an identifier, or nullptr.
inline const ControlRow* controlRow(int id) {
  const auto& rows = controlRows();
  const int index = id - kFirstControlId;
  return index >= 0 && index < static_cast<int>(rows.size())
             ? &rows[static_cast<std::size_t>(index)]
             : nullptr;
}

// Whether a row is a child window, not drawn on the window's surface.
inline bool isChildWindow(const ControlRow& row) {
  return row.kind == ControlKind::Edit || row.kind == ControlKind::Label ||
         row.kind == ControlKind::StatusLine;
}

inline int scaled(int pixels, unsigned dpi) {
  return ::MulDiv(pixels, static_cast<int>(dpi), kDesignDpi);
}

// A row's place in the window's client area at a DPI: edges scaled, not
// sizes, so that neighbours stay neighbours.
inline RECT placeAt(const ControlRow& row, unsigned dpi) {
  return {scaled(row.place.left, dpi), scaled(row.place.top, dpi),
          scaled(row.place.left + row.place.width, dpi),
          scaled(row.place.top + row.place.height, dpi)};
}

}  // namespace kwv::win32
