// The exit codes of save_one_change, the Windows race test's saving process.
#pragma once

namespace kwv::test {

enum RaceOutcome { kSaved = 70, kToldChanged = 71, kOtherFailure = 72 };

}  // namespace kwv::test
