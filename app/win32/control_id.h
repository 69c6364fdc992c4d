// The Win32 window's controls by number: each row of the window description
// is the child window whose identifier is its place in the table plus 100.
// The window and the test helper that drives it both count so.
#pragma once

#include <string_view>

#include "window_layout.h"

namespace kwv::win32 {

inline constexpr int kFirstControlId = 100;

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

}  // namespace kwv::win32
