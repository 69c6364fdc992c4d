// The configuration file, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "config_fixture.h"
#include "configuration_file.h"
#include "file_io.h"
#include "ini_text.h"
#include "memory_panel.h"

namespace kwv {
namespace {

using test::ConfigTest;
using test::name;
using test::readBytes;
using test::writeBytes;
namespace fs = std::filesystem;

TEST_F(ConfigTest, ANewFileHoldsTheSectionAndTheFourteenKeysInOrder) {
  const auto file = dir / "new.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(readBytes(file),
            "[EEPROM]\r\nAdres=1\r\nInfo=123456789012345678901234\r\n"
            "Temperatura1=Temperatura1\r\nTemperatura2=Temperatura2\r\n"
            "Temperatura3=Temperatura3\r\nTemperatura4=Temperatura4\r\n"
            "Temperatura5=Temperatura5\r\nTemperatura6=Temperatura6\r\n"
            "Korekta1=0\r\nKorekta2=0\r\nKorekta3=0\r\nKorekta4=0\r\nKorekta5=0\r\nKorekta6=0\r\n");
}

TEST_F(ConfigTest, EveryTextComesBackAsItWasSaved) {
  const std::vector<std::string> texts = {
      "\xB3\xF3\x64\xBF \xA3\xD3\x44\xAF",  // "łódż ŁÓDŻ"
      "  blanks at both ends  ",
      "\"quoted\"",
      "'single'",
      "\"",
      "\"\"",
      "'mixed\"",
      "",
      "tab at the end\t",
      "a=b;c [d]",
      ";not a comment",
      "[not a section]",
      "\fform feed and vertical tab\v",
      "\x1A^Z at both ends\x1A",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    panel.setBoxText(kConfigurationKeys[i].box, texts[i]);
  }
  const auto file = dir / "round.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(loadedBoxes(file), texts);

  panel.setBoxText("Edit43", std::string(3000, 'x'));
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(loadedBoxes(file)[1], std::string(2047, 'x'));
}

// UTF-16 with its byte-order mark, from ASCII and Polish text given as UTF-8.
std::string utf16(std::string_view utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    char32_t ch = static_cast<unsigned char>(utf8[i]);
    if (ch >= 0xE0) {
      ch = ((ch & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      i += 2;
    } else if (ch >= 0xC0) {
      ch = ((ch & 0x1F) << 6) | (utf8[++i] & 0x3F);
    }
    const char hi = static_cast<char>(ch >> 8), lo = static_cast<char>(ch & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

using namespace std::string_literals;

struct ReadCase {
  std::string file;
  const char* key;
  std::optional<std::string> value;  // nothing: the key's default
};

TEST_F(ConfigTest, ReadsTheLayoutsOfTheWindowsFunctions) {
  const ReadCase cases[] = {
      {"[EEPROM]\r\nAdres=5\r\n", "Adres", "5"},
      {"[eeprom]\nADRES=5\n", "Adres", "5"},
      {"[EEPROM]\nAdres=1\n[Other]\nAdres=9\n[EEPROM]\nAdres=2\nInfo=x\n", "Adres", "1"},
      {"[EEPROM]\nAdres=1\n[EEPROM]\nInfo=x\n", "Info", std::nullopt},
      {"[EEPROM]\nAdres=1\nAdres=2\n", "Adres", "1"},
      {"[EEPROM]\n \tAdres \t=\t 7 \t\n", "Adres", "7"},
      {"[EEPROM]\n\v\fAdres\x1A=\x1A\v 7\f\x1A\n", "Adres", "7"},
      {"[EEPROM]\nInfo=\" a b \"\n", "Info", " a b "},
      {"[EEPROM]\nInfo='x'\n", "Info", "x"},
      {"[EEPROM]\nInfo=\"x'\n", "Info", "\"x'"},
      {"[EEPROM]\nInfo=\"\"\"\"\n", "Info", "\"\""},
      {"[EEPROM]\n;Adres=9\nAdres=3\n", "Adres", "3"},
      // A key line without "=" is the key with no value: it hides later lines.
      {"[EEPROM]\nAdres\nAdres=4\n", "Adres", std::nullopt},
      {"[EEPROM]\n  Adres  \nAdres=4\n", "Adres", std::nullopt},
      // A header's name runs to the last "]" (so "[EEPROM]x]" is no "EEPROM",
      // below); "[" without "]" is no header.
      {"[ EEPROM ]\nAdres=6\n", "Adres", "6"},
      {"[EEPROM]\n[Other\nAdres=6\n", "Adres", "6"},
      // A NUL byte ends a section name, a key or a value.
      {"[EEPROM\0junk]\nAdres=6\n"s, "Adres", "6"},
      {"[EEPROM]\nAdres\0junk=6\n"s, "Adres", "6"},
      {"[EEPROM]\nAdres=6\0junk\n"s, "Adres", "6"},
      {"[EEPROM]\nAdres=\0\xC3\x28\n"s, "Adres", ""},
      {"[EEPROM]\rAdres=8\rInfo=y", "Info", "y"},
      {"[EEPROM]\r\nKorekta1=1\nKorekta2=2\rKorekta3=3", "Korekta2", "2"},
      {"[EEPROM]\nInfo=\xB3\xF3\x80\xFF\n", "Info", "\xB3\xF3\x80\xFF"},
      {"[EEPROM]\nAdres=\n", "Adres", ""},
      {"[EEPROM]\nAdres=   \n", "Adres", ""},
      {"Adres=5\n[EEPROM]\n", "Adres", std::nullopt},
      // Text forms: UTF-8 after its mark, and UTF-16, are read as text.
      {"\xEF\xBB\xBF[EEPROM]\nAdres=5\n", "Adres", "5"},
      {"\xEF\xBB\xBF[EEPROM]\nInfo=Łódź ☃\n", "Info", "\xA3\xF3\x64\x9F ?"},
      {utf16("[EEPROM]\r\nInfo=Łódź ☃\r\n", false), "Info", "\xA3\xF3\x64\x9F ?"},
      {utf16("[EEPROM]\r\nInfo=Łódź\r\n", true), "Info", "\xA3\xF3\x64\x9F"},
      {"[EEPROM]\nInfo=" + std::string(1'000'000, 'z') + "\n", "Info", std::string(2047, 'z')},
  };
  const auto file = dir / "read.kwv";
  for (const auto& c : cases) {
    writeBytes(file, c.file);
    const auto& k = *std::find_if(kConfigurationKeys.begin(), kConfigurationKeys.end(),
                                  [&](const ConfigurationKey& row) { return row.key == c.key; });
    MemoryPanel loaded;
    ASSERT_TRUE(loadConfigurationFile(loaded, name(file)));
    EXPECT_EQ(loaded.boxText(k.box), c.value.value_or(std::string(k.fallback)))
        << c.file.substr(0, 60);
  }
}

TEST_F(ConfigTest, MissingKeysGiveTheDefaults) {
  const auto file = dir / "partial.kwv";
  writeBytes(file, "[EEPROM]\nAdres=7\nKorekta3=\n");
  const auto boxes = loadedBoxes(file);
  EXPECT_EQ(boxes[0], "7");
  EXPECT_EQ(boxes[2], "TEMPERATURA1");
  EXPECT_EQ(boxes[10], "");  // an empty value is not the default
  EXPECT_EQ(boxes[13], "0");
}

// Only a file with the section "EEPROM" loads: any other file (a picture,
// an empty file, notes) is refused before a box changes. A file without a
// mark whose letters are UTF-8 loads as UTF-8, with a warning; Windows-1250
// whose bytes happen to be UTF-8 of letters outside Windows-1250 stays so.
TEST_F(ConfigTest, OnlyAFileWithTheSectionLoads) {
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    const char* name;  // Edit34 afterwards
    bool warns;
  };
  const Case cases[] = {
      {"PNG picture", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10[EEPROM"s, false, "Typed", false},
      {"empty", "", false, "Typed", false},
      {"notes", "Adres=5\nTemperatura1=Piec\n", false, "Typed", false},
      {"other section", "[Other]\nTemperatura1=Piec\n", false, "Typed", false},
      {"header with text after it", "[EEPROM]x]\nTemperatura1=Piec\n", false, "Typed", false},
      {"header with a comment", "[EEPROM] ; see [1]\nTemperatura1=Piec\n", false, "Typed", false},
      {"section, no keys", "[eeprom]\n", true, "TEMPERATURA1", false},
      {"section, some keys", "[EEPROM]\nTemperatura1=Piec\n", true, "Piec", false},
      {"Windows-1250", "[EEPROM]\nTemperatura1=Koci\xB3\n", true, "Koci\xB3", false},
      {"UTF-8 without mark", "[EEPROM]\nTemperatura1=Koci\xC5\x82\n", true, "Koci\xB3", true},
      {"Windows-1250 'Âˇ', UTF-8 of '¡'", "[EEPROM]\nTemperatura1=\xC2\xA1\xB3\n", true,
       "\xC2\xA1\xB3", false},
      {"Windows-1250 'Ă€', UTF-8 of 'À'", "[EEPROM]\nTemperatura1=\xC3\x80x\n", true, "\xC3\x80x",
       false},
      {"UTF-8 of a letter outside Windows-1250", "[EEPROM]\nTemperatura1=\xC3\xA0\n", true,
       "\xC3\xA0", false},
      {"UTF-8 with mark", "\xEF\xBB\xBF[EEPROM]\nTemperatura1=Koci\xC5\x82\n", true, "Koci\xB3",
       false},
  };
  const auto file = dir / "any.kwv";
  for (const auto& c : cases) {
    writeBytes(file, c.bytes);
    MemoryPanel loaded;
    loaded.setBoxText("Edit34", "Typed");
    loaded.setBoxText("Edit30", "9");
    const auto result = loadConfigurationFile(loaded, name(file));
    EXPECT_EQ(static_cast<bool>(result), c.loads) << c.what;
    EXPECT_EQ(loaded.boxText("Edit34"), c.name) << c.what;
    EXPECT_EQ(loaded.boxText("Edit30"), c.loads ? "1" : "9") << c.what;
    EXPECT_EQ(result.error.message, c.loads ? "" : "no [EEPROM] section") << c.what;
    EXPECT_EQ(!result.warning.empty(), c.warns) << c.what;
  }
}

TEST_F(ConfigTest, SavingIntoAFileChangesOnlyTheFourteenKeys) {
  const auto file = dir / "site.kwv";
  writeBytes(file,
             "; site settings\n"
             "[General]\n"
             "Name=Kotłownia\n"
             "\n"
             "[eeprom]\n"
             "  ADRES = 5\n"
             "; keep this comment\n"
             "Info=old\n"
             "Extra=stays\n"
             "\n"
             "[Tail]\n"
             "Korekta1=not ours");
  panel.setBoxText("Edit30", "12");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(readBytes(file),
            "; site settings\n"
            "[General]\n"
            "Name=Kotłownia\n"
            "\n"
            "[eeprom]\n"
            "  ADRES=12\n"
            "; keep this comment\n"
            "Info=123456789012345678901234\n"
            "Extra=stays\n"
            "Temperatura1=Temperatura1\nTemperatura2=Temperatura2\n"
            "Temperatura3=Temperatura3\nTemperatura4=Temperatura4\n"
            "Temperatura5=Temperatura5\nTemperatura6=Temperatura6\n"
            "Korekta1=0\nKorekta2=0\nKorekta3=0\nKorekta4=0\nKorekta5=0\nKorekta6=0\n"
            "\n"
            "[Tail]\n"
            "Korekta1=not ours");

  writeBytes(file, "[Other]\r\nKey=1");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_TRUE(readBytes(file).starts_with("[Other]\r\nKey=1\r\n[EEPROM]\r\nAdres=12\r\nInfo="));

  // A key line without a value takes the value, so that the key reads back.
  writeBytes(file, "[EEPROM]\n  Adres  \nAdres=5\n");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_TRUE(readBytes(file).starts_with("[EEPROM]\n  Adres=12\nAdres=5\nInfo="))
      << readBytes(file);
  EXPECT_EQ(loadedBoxes(file)[0], "12");
}

TEST_F(ConfigTest, AFileKeepsItsTextForm) {
  panel.setBoxText("Edit34", "Koci\xB3\xB3");  // "Kociłł"
  for (const std::string mark : {"\xFF\xFE", "\xFE\xFF"}) {
    const bool bigEndian = mark == "\xFE\xFF";
    const auto file = dir / "utf16.kwv";
    writeBytes(file, utf16("[Other]\r\nKey=日本語\r\n[EEPROM]\r\nTemperatura1=x\r\n", bigEndian));
    for (const auto& k : kConfigurationKeys) panel.setBoxText(k.box, k.fallback);
    panel.setBoxText("Edit34", "Koci\xB3\xB3");
    ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
    std::string expected = "[Other]\r\nKey=日本語\r\n[EEPROM]\r\nTemperatura1=Kociłł\r\n";
    expected += "Adres=1\r\nInfo=123456789012345678901234\r\n";
    for (int t = 2; t <= 6; ++t) {
      expected += "Temperatura" + std::to_string(t) + "=TEMPERATURA" + std::to_string(t) + "\r\n";
    }
    for (int t = 1; t <= 6; ++t) expected += "Korekta" + std::to_string(t) + "=0\r\n";
    EXPECT_EQ(readBytes(file), utf16(expected, bigEndian)) << "UTF-16, big endian: " << bigEndian;
    EXPECT_EQ(loadedBoxes(file)[2], "Koci\xB3\xB3");
  }

  const auto marked = dir / "utf8.kwv";
  writeBytes(marked, "\xEF\xBB\xBF[EEPROM]\r\nAdres=5\r\n");
  ASSERT_TRUE(saveConfigurationFile(panel, name(marked)));
  EXPECT_TRUE(readBytes(marked).starts_with("\xEF\xBB\xBF[EEPROM]\r\nAdres=1\r\nInfo="))
      << "mark kept";
  EXPECT_NE(readBytes(marked).find("\r\nTemperatura1=Kociłł\r\n"), std::string::npos)
      << "UTF-8 after the mark";
  EXPECT_EQ(loadedBoxes(marked)[2], "Koci\xB3\xB3");

  // UTF-8 without a mark stays so: Polish letters go in as UTF-8.
  const auto unmarked = dir / "unmarked.kwv";
  writeBytes(unmarked, "[EEPROM]\r\nTemperatura1=Kocioł\r\nAdres=5\r\n");
  ASSERT_TRUE(saveConfigurationFile(panel, name(unmarked)));
  EXPECT_TRUE(readBytes(unmarked).starts_with("[EEPROM]\r\nTemperatura1=Kociłł\r\nAdres=1\r\n"))
      << readBytes(unmarked);
  EXPECT_EQ(loadedBoxes(unmarked)[2], "Koci\xB3\xB3");

  // UTF-16 that does not make text whole cannot be kept: the save refuses.
  const auto broken = dir / "broken.kwv";
  const std::string brokenBytes = utf16("[EEPROM]\r\n", false) + "\x00\xD8" + "x";
  writeBytes(broken, brokenBytes);
  EXPECT_FALSE(saveConfigurationFile(panel, name(broken)));
  EXPECT_EQ(readBytes(broken), brokenBytes);
}

TEST(IniText, KeysAddedToATextWithCarriageReturnLineEnds) {
  // A CR as the very last byte once read as a CR LF whose LF lay past the end.
  IniText ini("[Other]\rK=1\r");
  ini.set("EEPROM", "Adres", "1");
  ini.set("EEPROM", "Info", "x");
  EXPECT_EQ(ini.bytes(), "[Other]\rK=1\r[EEPROM]\rAdres=1\rInfo=x\r");
  EXPECT_EQ(ini.value("EEPROM", "Info"), "x");
}

TEST_F(ConfigTest, AHugeOrBrokenFileLoadsWithinTheValueLimitAndStaysUntouched) {
  // Tens of megabytes of other sections, a line of a million characters,
  // NUL and invalid bytes, and no line end at the very end.
  static constexpr char kNoise[] = "[Noise]\r\nKey=\xFF\xFE\x00\x81 value\n\r";
  const std::string noise(kNoise, sizeof kNoise - 1);
  std::string content;
  content.reserve(41u << 20);
  while (content.size() < (40u << 20)) content += noise;
  content += "[EEPROM]\nInfo=" + std::string(1'000'000, 'y') + "\n";
  content += std::string("Adres=\x00\xC3\x28", 9) + "\n";
  content += "Temperatura1=" + std::string(5000, '\xB3');
  const auto file = dir / "huge.kwv";
  writeBytes(file, content);

  ASSERT_TRUE(loadConfigurationFile(panel, name(file)));
  EXPECT_EQ(panel.boxText("Edit43"), std::string(kMaxValueLength, 'y'));
  EXPECT_EQ(panel.boxText("Edit30"), "") << "a NUL ends the value";
  EXPECT_EQ(panel.boxText("Edit34"), std::string(kMaxValueLength, '\xB3'));
  EXPECT_EQ(panel.boxText("Edit35"), "TEMPERATURA2");
  EXPECT_TRUE(readBytes(file) == content) << "a load only reads";
}

// A file the tool saved reads back as it was saved. Windows-1250 text that
// is also UTF-8 of letters ("PÄŤ" is 50 C4 8D, "Pč" in UTF-8) stays
// Windows-1250; a text whose bytes would make the file pass for UTF-8, and
// a UTF-8 file that would pass for Windows-1250 once a box is written into
// it, are refused, naming the box, and the file stays as it was.
TEST_F(ConfigTest, ASavedFileReadsBackAsItWasSaved) {
  const auto file = dir / "sk.kwv";
  for (const char* text : {"P\xC4\x8D", "DEV\xC4\x8D", "D\xC5\x8EKA", "p\xE4\x9D"}) {
    panel.setBoxText("Edit34", text);  // "PÄŤ", "DEVÄŤ", "DĹŽKA", "päť"
    ASSERT_TRUE(saveConfigurationFile(panel, name(file))) << text;
    MemoryPanel loaded;
    const auto result = loadConfigurationFile(loaded, name(file));
    EXPECT_EQ(loaded.boxText("Edit34"), text);
    EXPECT_EQ(result.warning, "") << text;
  }
  const std::string before = readBytes(file);
  panel.setBoxText("Edit34", "Kocio\xC5\x82");  // "KocioĹ‚": UTF-8 of "Kocioł"
  auto refused = saveConfigurationFile(panel, name(file));
  EXPECT_EQ(refused.error.kind, FileFailure::Content);
  EXPECT_EQ(refused.error.message,
            "the text of Temperatura1, \"KocioĹ‚\", would read back from the file as "
            "\"Kocioł\" (read as UTF-8), so nothing was saved");
  EXPECT_EQ(readBytes(file), before);

  // A UTF-8 file whose only proof of UTF-8 is in a box's old text.
  const auto utf8 = dir / "utf8.kwv";
  const std::string theirs = "[EEPROM]\r\nInfo=Łódź\r\n[Other]\r\nName=Kč\r\n";
  writeBytes(utf8, theirs);
  ASSERT_EQ(loadConfigurationFile(panel, name(utf8)).warning.substr(0, 12), "read as UTF-");
  panel.setBoxText("Edit43", "Lodz");
  panel.setBoxText("Edit34", "\xCF");  // "Ď", whose UTF-8 alone passes for Windows-1250 "ÄŽ"
  refused = saveConfigurationFile(panel, name(utf8));
  EXPECT_EQ(refused.error.kind, FileFailure::Content);
  EXPECT_NE(refused.error.message.find("(read as Windows-1250)"), std::string::npos)
      << refused.error.message;
  EXPECT_EQ(readBytes(utf8), theirs);
}

// A folder given as the file is neither loaded nor saved, and is named so.
TEST_F(ConfigTest, AFolderIsSaidToBeAFolder) {
  for (const FileResult& result :
       {saveConfigurationFile(panel, name(dir)), loadConfigurationFile(panel, name(dir))}) {
    EXPECT_EQ(result.error.kind, FileFailure::NotAFile);
    EXPECT_EQ(result.error.message, "a folder, not a file");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

// A file that another program made at the name while a new file was being
// saved there stays, and the save fails.
TEST_F(ConfigTest, AFileMadeMeanwhileAtANewFilesNameIsKept) {
  const auto file = dir / "new.kwv";
  const std::string theirs = "[EEPROM]\r\nAdres=7\r\n";
  writeBytes(file, theirs);
  const auto result = writeFile(file, "[EEPROM]\r\nAdres=9\r\n", std::nullopt);
  EXPECT_EQ(result.error.kind, FileFailure::Changed);
  EXPECT_EQ(readBytes(file), theirs);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left behind";
}

}  // namespace
}  // namespace kwv
