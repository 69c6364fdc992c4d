// The configuration file on Windows: the read-only attribute, a file
// another program holds, file names beyond the ANSI code page, and the old
// file's attributes kept.
#include <windows.h>

#include <gtest/gtest.h>

#include "config_fixture.h"
#include "configuration_file.h"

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

}  // namespace
}  // namespace kwv
