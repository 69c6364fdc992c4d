#include "actions.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "boxes.h"
#include "commands.h"
#include "configuration_file.h"
#include "cp1250.h"
#include "window_words.h"

namespace kwv {
namespace {

// Every line of a text on standard error, each with its prefix.
void tell(const std::string& text, std::string_view prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::cerr << "kwv3r5n84h-programer: " << prefix << line << std::endl;
  }
}

void addLine(std::string& lines, const std::string& line) {
  if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
}

// The port and why it did not open, or why the frame did not go out whole:
// "/dev/ttyUSB9: no such port".
std::string portReason(const PortError& error) {
  return error.path.empty() ? failureDetail(error) : error.path + ": " + failureDetail(error);
}

// A file as the status line names it: its name without its folder.
std::string fileName(const std::string& path) {
  const auto name =
      std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
  return {name.begin(), name.end()};
}

}  // namespace

void Actions::click(int button) {
  ActionReport report;
  std::string_view status;
  std::string subject;               // the file it saved or loaded
  std::vector<std::string> details;  // after the status text, as the status line tells them
  if (isSendButton(button)) {
    // What the press will read, read before it as it reads it.
    const auto otherwise = sentOtherwise(button, panel_);
    const SendOutcome outcome =
        link_.press(button, [this] { panel_.setStatus(status::kPortOpened); });
    status = statusAfter(outcome);
    report = link_.report();
    if (!report.failure.empty()) {
      details.push_back(portReason(link_.portError()));
    } else {
      if (!report.warning.empty()) details.push_back(report.warning);
      for (const SentOtherwise& sent : otherwise) {
        details.push_back(sentOtherwiseWords(sent));
        addLine(report.warning, details.back());
      }
    }
  } else if (button == kSaveButton || button == kLoadButton) {
    const FileTask task = button == kSaveButton ? FileTask::Save : FileTask::Load;
    const auto done = withChosenFile(task);
    if (!done) {
      reason_.clear();
      return;  // cancelled: the status line stays as it was
    }
    const auto& [path, result] = *done;
    status = statusAfter(task, result);
    report = reportOf(task, result, path);
    subject = fileName(path);
    details.push_back(result ? result.warning : result.error.message);
  }
  tone_ = !report.failure.empty()   ? StatusTone::Failure
          : !report.warning.empty() ? StatusTone::Warning
                                    : StatusTone::Done;
  if (!status.empty()) panel_.setStatus(statusLine(status, tone_, subject, details).text);
  reason_ = report.failure.empty() ? report.warning : report.failure;
  tell(report.failure, "");
  tell(report.warning, "warning: ");
}

std::optional<std::pair<std::string, FileResult>> Actions::withChosenFile(FileTask task) {
  const bool save = task == FileTask::Save;
  const auto path = panel_.chooseFile(save ? FileDialog::Save : FileDialog::Open);
  if (!path) return std::nullopt;
  FileContent content;
  FileResult result;
  if (save) {
    // What the file holds now is what the save may replace: a file changed
    // again while the question was open fails the save instead.
    const FileContent now = configurationFileContent(*path);
    if (!mayOverwrite(*path, now)) return std::nullopt;
    result = saveConfigurationFile(panel_, *path, nullptr, &now, &content);
  } else {
    result = loadConfigurationFile(panel_, *path, nullptr, &content);
  }
  if (result) {
    knownPath_ = *path;
    knownContent_ = std::move(content);
  }
  return std::pair{*path, std::move(result)};
}

bool Actions::mayOverwrite(const std::string& path, const FileContent& now) {
  if (path != knownPath_) return true;  // another file: saved over as it is, without a question
  const auto keys = overwrittenSince(panel_, knownContent_, now);
  return keys.empty() || panel_.confirm(overwriteQuestion(path, keys));
}

std::string overwriteQuestion(const std::string& path, const std::vector<OverwrittenKey>& keys) {
  std::string question = "Plik " + path +
                         " został zmieniony przez inny program, odkąd to okno go wczytało lub "
                         "zapisało. Zapis zastąpi w nim:\n";
  for (const OverwrittenKey& k : keys) {
    question += "\n" + std::string(k.key) + ": „" + cp1250::toUtf8(k.theirs) + "” → „" +
                cp1250::toUtf8(k.ours) + "”";
  }
  return question + "\n\nZapisać mimo to?";
}

void runGuarded(const std::function<void()>& action,
                const std::function<void(const std::string&)>& show) {
  try {
    action();
  } catch (const std::exception& e) {
    show(e.what());
  }
}

BoxFeedback boxFeedback(std::string_view box, std::string_view text) {
  BoxFeedback f;
  const auto sent = sentOtherwise(box, text);
  if (!sent) return f;
  if (sent->why == SentOtherwise::Why::Cut) {
    f.sentChars = static_cast<int>(sent->sent.size());
    f.hint = "wysłane zostanie: „" + cp1250::toUtf8(sent->sent) + "”";
  } else {
    f.numberNotAsTyped = true;
    f.hint = "wysłane zostanie: " + std::to_string(sent->value);
  }
  return f;
}

int buttonOfKey(WindowKey key, std::string_view box) {
  switch (key) {
    case WindowKey::CtrlEnter:
      return sendingButton(box);
    case WindowKey::CtrlS:
      return kSaveButton;
    case WindowKey::CtrlO:
      return kLoadButton;
  }
  return 0;
}

std::string buttonHint(int button) {
  if (button == kSaveButton) return "Zapisz konfigurację do pliku (Ctrl+S)";
  if (button == kLoadButton) return "Odczytaj konfigurację z pliku (Ctrl+O)";
  if (button == kConfigurationButton) return "Wyślij konfigurację (Ctrl+Enter w jej polu)";
  if (isSendButton(button) && button != kAutoTestButton) return "Wyślij (Ctrl+Enter w polu obok)";
  return {};
}

}  // namespace kwv
