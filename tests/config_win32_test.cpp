// The configuration file on Windows: the read-only attribute, a file
// another program holds, file names beyond the ANSI code page, the old
// file's attributes and security kept, and another program's file or
// write that a save meets kept.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "config_fixture.h"
#include "configuration_file.h"
#include "file_io.h"
#include "ini_text.h"
#include "support/race_outcome.h"

namespace kwv {
namespace {

using test::ConfigTest;
using test::name;
using test::readBytes;
using test::writeBytes;

TEST_F(ConfigTest, AReadOnlyFileIsRefusedAndStaysAsItWas) {
  const auto file = dir / "readonly.kwv";
  const std::string before = "[EEPROM]\r\nAdres=42\r\n";
  writeBytes(file, before);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto result = saveConfigurationFile(panel, name(file));
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error.kind, FileFailure::ReadOnly);
  EXPECT_EQ(result.error.message, "the file is read-only");
  EXPECT_EQ(readBytes(file), before);
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ConfigTest, AFileAnotherProgramHoldsIsInUseAndStaysAsItWas) {
  const auto file = dir / "held.kwv";
  const std::string before = "[EEPROM]\r\nAdres=42\r\n";
  writeBytes(file, before);
  // Held as a program holds a file it shares with no one.
  const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const auto& result :
       {saveConfigurationFile(panel, name(file)), loadConfigurationFile(panel, name(file))}) {
    EXPECT_EQ(result.error.kind, FileFailure::InUse);
    EXPECT_EQ(result.error.message, "the file is in use by another program");
  }
  CloseHandle(held);
  EXPECT_EQ(readBytes(file), before);
}

TEST_F(ConfigTest, FileNamesInAnyScriptAreSavedAndLoaded) {
  const auto file = dir / std::u8string(u8"Kocioł łódź ☃.kwv");
  panel.setBoxText("Edit34", "Piec \xB3");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(loadedBoxes(file)[2], "Piec \xB3");
}

TEST_F(ConfigTest, ASaveKeepsTheFilesAttributes) {
  const auto file = dir / "hidden.kwv";
  writeBytes(file, "[EEPROM]\r\nAdres=5\r\n");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  panel.setBoxText("Edit30", "9");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(loadedBoxes(file)[0], "9");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ConfigTest, AFileWithASecondNameIsWrittenInPlace) {
  const auto file = dir / "site.kwv";
  const auto other = dir / "other-name.kwv";
  writeBytes(file, "[EEPROM]\r\nAdres=5\r\n");
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), file.c_str(), nullptr));
  panel.setBoxText("Edit30", "9");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(loadedBoxes(other)[0], "9") << "the other name sees the new content";
}

// The file's security descriptor (owner, group and access list) as text.
std::string securityOf(const std::filesystem::path& file) {
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                            &sd) != ERROR_SUCCESS) {
    return "none";
  }
  LPWSTR text = nullptr;
  std::wstring out = L"unreadable";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text,
                                                           nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return std::string(out.begin(), out.end());
}

// The volume and number of a file: which file the name leads to.
std::pair<DWORD, ULONGLONG> fileId(const std::filesystem::path& file) {
  const HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return {info.dwVolumeSerialNumber,
          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Gives the file an access list of its own, other than a new file's:
// full control for everyone.
void openToEveryone(const std::filesystem::path& file) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)",
                                                                   SDDL_REVISION_1, &sd, nullptr));
  EXPECT_TRUE(SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, sd));
  LocalFree(sd);
}

// The file keeps its own security, whether a new file takes its place or
// (held by a program that shares it for reading and writing, but not for
// deleting, so that no other file can take its place) it is written in
// place.
TEST_F(ConfigTest, ASaveKeepsTheFilesSecurity) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held, not shared for deleting" : "not held");
    const auto file = dir / (held ? "held.kwv" : "free.kwv");
    writeBytes(file, "[EEPROM]\r\nAdres=5\r\n");
    const std::string fresh = securityOf(file);
    openToEveryone(file);
    const std::string before = securityOf(file);
    EXPECT_NE(before, fresh) << "a new file's security differs";

    const HANDLE holder =
        held ? CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
             : INVALID_HANDLE_VALUE;
    const auto idBefore = fileId(file);
    panel.setBoxText("Edit30", "9");
    const auto saved = saveConfigurationFile(panel, name(file));
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(fileId(file) == idBefore, held) << "written in place only where held";
    EXPECT_TRUE(saved) << saved.error.message;
    EXPECT_EQ(saved.warning, "");
    EXPECT_EQ(loadedBoxes(file)[0], "9");
    EXPECT_EQ(securityOf(file), before);
  }
}

// Another program's write between the save's read and its write (here: the
// file no longer holds what the save was told it read) is kept, and the
// save fails, whether a new file would take its place or it is written in
// place (it has a second name).
TEST_F(ConfigTest, AnotherProgramsWriteDuringASaveIsKept) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "written in place" : "replaced");
    const auto file = dir / (linked ? "linked.kwv" : "single.kwv");
    const std::string theirs = "[EEPROM]\r\nAdres=7\r\n";
    writeBytes(file, theirs);
    if (linked) {
      ASSERT_TRUE(CreateHardLinkW((dir / "second.kwv").c_str(), file.c_str(), nullptr));
    }
    const auto result =
        writeFile(file, "[EEPROM]\r\nAdres=9\r\n", std::string("[EEPROM]\r\nAdres=5\r\n"));
    EXPECT_EQ(result.error.kind, FileFailure::Changed);
    EXPECT_EQ(result.error.message, "the file changed while it was being saved");
    EXPECT_EQ(readBytes(file), theirs);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            3)
      << "no temporary file left behind";
}

TEST_F(ConfigTest, NoTemporaryFileIsLeftBehind) {
  const auto file = dir / "site.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  panel.setBoxText("Edit30", "3");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_FALSE(saveConfigurationFile(panel, name(dir / "missing" / "x.kwv")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
}

// Saves of one file at once, by processes of this program: the figure is
// saves reported done that lost their change, which must be none.

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Starts save_one_change, from this program's folder, on one change.
HANDLE startChange(const std::filesystem::path& file, const char* key, const std::string& value,
                   bool transaction, const std::string& go) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto program = std::filesystem::path(self).parent_path() / L"save_one_change.exe";
  // The key, the value and the event's name are ASCII.
  const auto wide = [](std::string_view text) { return std::wstring(text.begin(), text.end()); };
  std::wstring command = L"\"" + program.wstring() + L"\" \"" + file.wstring() + L"\" " +
                         wide(key) + L" " + wide(value) + (transaction ? L" 1 " : L" 0 ") +
                         wide(go);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // A start fails now and then on a loaded Wine; each failure is printed,
  // and a third one fails the round.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      return process.hProcess;
    }
    std::cout << "save_one_change did not start (try " << attempt << " of 3): error "
              << GetLastError() << "\n";
    Sleep(200);
  }
  return nullptr;
}

// Rounds of two processes that each read the file, set a key of their own
// and save, one in a transaction and one comparing with what it read, by
// rename and (a second name) in place: a save that succeeded has its key
// in the file, one that did not was told the file changed. In the
// fixture's folder, or in KWV_RACE_FOLDER; KWV_RACE_ROUNDS rounds (default
// 10: a process starts slowly under Wine, and very slowly under the
// emulated 32-bit one; bench/save-race.sh runs more).
TEST_F(ConfigTest, SavesAtOnceLoseNoChangeUnseen) {
  const std::string folderName = variable("KWV_RACE_FOLDER");
  const auto folder = folderName.empty() ? dir : pathFromUtf8(folderName);
  const std::string rounds = variable("KWV_RACE_ROUNDS");
  const auto file = folder / "race.kwv";
  for (const bool inPlace : {false, true}) {
    int saved = 0, lost = 0, told = 0, other = 0, heldSaved = 0;
    std::string others;
    const int count = rounds.empty() ? 10 : std::atoi(rounds.c_str());
    for (int round = 0; round < count; ++round) {
      writeBytes(file, "[EEPROM]\r\nAdres=1\r\n");
      if (inPlace) {
        ASSERT_TRUE(CreateHardLinkW((folder / "race-second.kwv").c_str(), file.c_str(), nullptr));
      }
      const std::string value = std::to_string(round);
      const std::string go = "kwv-race-go-" + std::to_string(GetCurrentProcessId());
      const HANDLE start = CreateEventA(nullptr, TRUE, FALSE, go.c_str());
      const HANDLE children[2] = {startChange(file, "Temperatura1", value, true, go),
                                  startChange(file, "Temperatura2", value, false, go)};
      ASSERT_TRUE(children[0] && children[1]);
      SetEvent(start);
      ASSERT_EQ(WaitForMultipleObjects(2, children, TRUE, 60000), WAIT_OBJECT_0);
      const IniText left(readBytes(file));
      for (int k = 0; k < 2; ++k) {
        DWORD code = test::kOtherFailure;
        GetExitCodeProcess(children[k], &code);
        CloseHandle(children[k]);
        if (code == test::kSaved) {
          ++saved;
          heldSaved += k == 0;
          lost += left.value("EEPROM", k == 0 ? "Temperatura1" : "Temperatura2") != value;
        } else if (code == test::kToldChanged) {
          ++told;
        } else {
          ++other;
          others += " " + std::to_string(code);
        }
      }
      CloseHandle(start);
      if (inPlace) DeleteFileW((folder / "race-second.kwv").c_str());
    }
    std::cout << "saves at once, " << (inPlace ? "in place" : "by rename") << ": " << count
              << " rounds, " << saved << " saved, " << lost << " lost, " << told << " told\n";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(other, 0) << "exit codes:" << others;
    // The save held from its read to its write is never told that the
    // file changed: in every round at least that one went through.
    EXPECT_EQ(heldSaved, count);
  }
  DeleteFileW(file.c_str());
}
}  // namespace
}  // namespace kwv
