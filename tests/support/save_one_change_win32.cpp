// One save of the Windows race test in a process of its own:
//
//   save_one_change FILE KEY VALUE HELD START_EVENT
//
// waits for the named event, then reads FILE, sets KEY of [EEPROM] to VALUE
// and saves what it read with it: with HELD "1" in one transaction, the
// file held from the read to the write, else comparing with what it read.
// The exit code is the outcome, in codes that a process never gets
// otherwise (not 0, not abort()'s 3), so that a crash is never counted as
// a save or as a save that was told the file changed.
#include <windows.h>

#include <string>

#include "file_io.h"
#include "ini_text.h"
#include "support/race_outcome.h"

int main(int argc, char** argv) {
  using namespace kwv;
  if (argc != 6) return test::kOtherFailure;
  const std::string start(argv[5]);
  if (const HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, start.c_str())) {
    WaitForSingleObject(event, 10000);
    CloseHandle(event);
  }
  const auto path = pathFromUtf8(argv[1]);
  const bool transaction = std::string(argv[4]) == "1";
  HeldFile held;
  if (transaction && !held.take(path)) return test::kOtherFailure;
  std::string old;
  if (!readRegularFile(path, old, transaction ? &held : nullptr)) return test::kOtherFailure;
  IniText ini(old);
  ini.set("EEPROM", argv[2], argv[3]);
  const auto saved = writeFile(path, ini.bytes(), old, transaction ? &held : nullptr);
  return saved                                      ? test::kSaved
         : saved.error.kind == FileFailure::Changed ? test::kToldChanged
                                                    : test::kOtherFailure;
}
