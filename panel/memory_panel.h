// A panel without a window: every box at its start text, the status line kept
// in memory. The command-line tool and the tests run the actions on it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel.h"

namespace kwv {

class MemoryPanel : public Panel {
 public:
  MemoryPanel();

  std::string boxText(std::string_view control) const override;
  void setBoxText(std::string_view control, std::string_view text) override;
  void setStatus(std::string_view text) override;
  std::optional<std::string> chooseFile(FileDialog dialog) override;
  bool confirm(std::string_view question) override;

  // The status line, and every text it was set to in order.
  const std::string& status() const { return status_; }
  const std::vector<std::string>& statusHistory() const { return history_; }

  // Called with each new status text, while the action that set it runs.
  std::function<void(std::string_view)> onStatus;

  // The answers of the next file dialogs: a path, or nothing for a cancel.
  std::deque<std::optional<std::string>> fileAnswers;

  // The answers of the next questions (none left: a cancel), and every
  // question asked, in order.
  std::deque<bool> confirmAnswers;
  std::vector<std::string> questions;

 private:
  std::map<std::string, std::string, std::less<>> boxes_;
  std::string status_ = "...";
  std::vector<std::string> history_;
};

}  // namespace kwv
