/*
 * Maps the outcome of a send, save or load to a fixed status text, and builds the failure or
 * warning message that goes with a file task.
 */
#include "status_line.h"

#include "messages.h"

namespace kwv {

std::string_view statusAfter(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::PortNotOpened:
      return status::kPortNotOpened;
    case SendOutcome::Sent:
      return status::kFrameSent;
    case SendOutcome::NotSent:
      return status::kFrameNotSent;
  }
  // Reached only by a value outside the enumerators above; it reads as not sent.
  return status::kFrameNotSent;
}

std::string_view statusAfter(FileTask task, const FileResult& result) {
  if (task == FileTask::Save) return result ? status::kSaved : status::kNotSaved;
  return result ? status::kLoaded : status::kNotLoaded;
}

ActionReport reportOf(FileTask task, const FileResult& result, const std::string& path) {
  if (!result) {
    return {task == FileTask::Save ? tr("cannot save %1$s: %2$s", {path, result.error.message})
                                   : tr("cannot load %1$s: %2$s", {path, result.error.message}),
            {}};
  }
  // Without a warning both texts stay empty, so a bare "path: " never appears.
  return {{}, result.warning.empty() ? std::string() : path + ": " + result.warning};
}

}  // namespace kwv
