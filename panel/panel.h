// What the operator window offers the actions. The actions reach the window
// only through this interface, so each of them also runs against a headless
// panel (the command-line tool, the tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kwv {

enum class FileDialog { Open, Save };

class Panel {
 public:
  virtual ~Panel() = default;

  // The current text of the box with this control name ("Edit1".."Edit43"),
  // as Windows-1250 bytes, exactly as the box holds it.
  virtual std::string boxText(std::string_view control) const = 0;

  // Replaces the whole text of a box (Windows-1250 bytes), whatever its length.
  virtual void setBoxText(std::string_view control, std::string_view text) = 0;

  // Sets the one-line status text (UTF-8).
  virtual void setStatus(std::string_view text) = 0;

  // Shows the open or save dialog; the full path of the confirmed file
  // (UTF-8), or nothing when the operator cancels.
  virtual std::optional<std::string> chooseFile(FileDialog dialog) = 0;

  // Asks the operator a question (UTF-8, Polish) before an action that
  // would overwrite what another program wrote: true to go on, false to
  // cancel it.
  virtual bool confirm(std::string_view question) = 0;
};

}  // namespace kwv
