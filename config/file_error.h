// The file layer's one failure shape: a kind, for a program to act on, and
// the reason in words, with the system's own where it gave one.
#pragma once

#include <string>
#include <utility>

namespace kwv {

enum class FileFailure {
  None,
  Missing,   // no such file
  NotAFile,  // a folder, a device, a pipe
  TooLarge,  // too large for a configuration file, or for the process's file size limit
  ReadOnly,  // the file is read-only, or its file system is
  NoRights,  // this user may not read or write it
  Changed,   // another program changed it while it was being saved
  InUse,     // another program has it open and shares it with no one
  NoRoom,    // the disk or the quota is full
  Content,   // the boxes or the file hold what the file cannot keep
  System,    // any other reason the system gives
};

struct FileError {
  FileFailure kind = FileFailure::None;
  std::string message;  // e.g. "Permission denied", "the file is read-only"
};

// The outcome of a read, write, save or load: done, or why not.
struct FileResult {
  FileError error;      // kind None when done
  std::string warning;  // after a load that went through, a doubt about the file worth telling

  explicit operator bool() const { return error.kind == FileFailure::None; }
  static FileResult done() { return {}; }
  static FileResult doneWithWarning(std::string doubt) { return {{}, std::move(doubt)}; }
  static FileResult failed(FileFailure kind, std::string message) {
    return {FileError{kind, std::move(message)}, {}};
  }
  static FileResult failed(FileError error) { return {std::move(error), {}}; }
};

}  // namespace kwv
