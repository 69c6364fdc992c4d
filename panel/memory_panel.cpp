/*
 * Keeps a panel's state in memory: the box texts sit in a map filled once from kBoxes, and dialogs
 * and questions take their answers from the front of queues that the caller fills beforehand.
 */
#include "memory_panel.h"

#include <stdexcept>

#include "boxes.h"

namespace kwv {

MemoryPanel::MemoryPanel() {
  for (const BoxInfo& box : kBoxes) boxes_.emplace(box.name, box.startText);
}

std::string MemoryPanel::boxText(std::string_view control) const {
  const auto it = boxes_.find(control);
  if (it == boxes_.end()) throw std::out_of_range("no box " + std::string(control));
  return it->second;
}

void MemoryPanel::setBoxText(std::string_view control, std::string_view text) {
  const auto it = boxes_.find(control);
  // An unknown name is refused, not added, so the map keeps exactly the names of kBoxes.
  if (it == boxes_.end()) throw std::out_of_range("no box " + std::string(control));
  it->second = text;
}

void MemoryPanel::setStatus(std::string_view text) {
  status_ = text;
  history_.push_back(status_);
  // Comes last, so that a callback already finds the text in status() and statusHistory().
  if (onStatus) onStatus(text);
}

std::optional<std::string> MemoryPanel::chooseFile(FileDialog) {
  if (fileAnswers.empty()) return std::nullopt;
  auto answer = std::move(fileAnswers.front());
  fileAnswers.pop_front();
  return answer;
}

bool MemoryPanel::confirm(std::string_view question) {
  questions.emplace_back(question);
  if (confirmAnswers.empty()) return false;
  const bool answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

}  // namespace kwv
