// The configuration file, on real files in a temporary folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configuration_file.h"
#include "ini_text.h"
#include "memory_panel.h"

namespace kwv {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void writeBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class ConfigTest : public testing::Test {
 protected:
  ConfigTest() : dir(fs::temp_directory_path() / ("kwv-config-" + std::to_string(getpid()))) {
    fs::create_directories(dir);
  }
  ~ConfigTest() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }

  // The boxes of a panel loaded from `path`.
  std::vector<std::string> loadedBoxes(const fs::path& path) {
    MemoryPanel loaded;
    EXPECT_TRUE(loadConfigurationFile(loaded, path));
    std::vector<std::string> texts;
    for (const auto& k : kConfigurationKeys) texts.push_back(loaded.boxText(k.box));
    return texts;
  }

  fs::path dir;
  MemoryPanel panel;
};

TEST_F(ConfigTest, ANewFileHoldsTheSectionAndTheFourteenKeysInOrder) {
  const auto file = dir / "new.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, file));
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
      "ABCDEFGHIJKLMN",
      "-5",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    panel.setBoxText(kConfigurationKeys[i].box, texts[i]);
  }
  const auto file = dir / "round.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  EXPECT_EQ(loadedBoxes(file), texts);

  panel.setBoxText("Edit43", std::string(3000, 'x'));
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  EXPECT_EQ(loadedBoxes(file)[1], std::string(2047, 'x'));
}

struct ReadCase {
  const char* file;
  const char* key;
  std::optional<std::string> value;
};

TEST(IniText, ReadsTheLayoutsOfTheWindowsFunctions) {
  const ReadCase cases[] = {
      {"[EEPROM]\r\nAdres=5\r\n", "Adres", "5"},
      {"[eeprom]\nADRES=5\n", "adres", "5"},
      {"[EEPROM]\nAdres=1\n[Other]\nAdres=9\n[EEPROM]\nAdres=2\nInfo=x\n", "Adres", "1"},
      {"[EEPROM]\nAdres=1\n[EEPROM]\nInfo=x\n", "Info", std::nullopt},
      {"[EEPROM]\nAdres=1\nAdres=2\n", "Adres", "1"},
      {"[EEPROM]\n \tAdres \t=\t 7 \t\n", "Adres", "7"},
      {"[EEPROM]\nInfo=\" a b \"\n", "Info", " a b "},
      {"[EEPROM]\nInfo='x'\n", "Info", "x"},
      {"[EEPROM]\nInfo=\"x'\n", "Info", "\"x'"},
      {"[EEPROM]\nInfo=\"\"\"\"\n", "Info", "\"\""},
      {"[EEPROM]\n;Adres=9\nAdres=3\n", "Adres", "3"},
      {"[EEPROM]\nAdres\nAdres=4\n", "Adres", "4"},
      {"[ EEPROM ]\nAdres=6\n", "Adres", "6"},
      {"[EEPROM]\rAdres=8\rInfo=y", "Info", "y"},
      {"[EEPROM]\r\nKorekta1=1\nKorekta2=2\rKorekta3=3", "Korekta2", "2"},
      {"[EEPROM]\nInfo=\xB3\xF3\x80\xFF\n", "Info", "\xB3\xF3\x80\xFF"},
      {"[EEPROM]\nAdres=\n", "Adres", ""},
      {"[EEPROM]\nAdres=   \n", "Adres", ""},
      {"[Other]\nAdres=5\n", "Adres", std::nullopt},
      {"Adres=5\n[EEPROM]\n", "Adres", std::nullopt},
      {"", "Adres", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniText(c.file).value("EEPROM", c.key), c.value) << c.file;
  }
  const std::string longLine = "[EEPROM]\nInfo=" + std::string(1000000, 'z') + "\n";
  EXPECT_EQ(IniText(longLine).value("EEPROM", "Info"), std::string(kMaxValueLength, 'z'));
}

TEST_F(ConfigTest, MissingKeysAndSectionsGiveTheDefaults) {
  const auto file = dir / "partial.kwv";
  writeBytes(file, "[EEPROM]\nAdres=7\nKorekta3=\n");
  const auto boxes = loadedBoxes(file);
  EXPECT_EQ(boxes[0], "7");
  EXPECT_EQ(boxes[2], "TEMPERATURA1");
  EXPECT_EQ(boxes[10], "");  // an empty value is not the default
  EXPECT_EQ(boxes[13], "0");

  writeBytes(file, "[Other]\nAdres=7\n");
  std::vector<std::string> defaults;
  for (const auto& k : kConfigurationKeys) defaults.emplace_back(k.fallback);
  EXPECT_EQ(loadedBoxes(file), defaults);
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
  ASSERT_TRUE(saveConfigurationFile(panel, file));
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
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  EXPECT_TRUE(readBytes(file).starts_with("[Other]\r\nKey=1\r\n[EEPROM]\r\nAdres=12\r\nInfo="));
}

TEST(IniText, KeysAddedToATextWithCarriageReturnLineEnds) {
  // A CR as the very last byte once read as a CR LF whose LF lay past the end.
  IniText ini("[Other]\rK=1\r");
  ini.set("EEPROM", "Adres", "1");
  ini.set("EEPROM", "Info", "x");
  EXPECT_EQ(ini.bytes(), "[Other]\rK=1\r[EEPROM]\rAdres=1\rInfo=x\r");
  EXPECT_EQ(ini.value("EEPROM", "Info"), "x");
}

TEST_F(ConfigTest, ALinkStaysALinkAndPermissionsStay) {
  const auto target = dir / "real.kwv";
  const auto link = dir / "link.kwv";
  writeBytes(target, "[EEPROM]\nAdres=3\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.kwv", link);
  ASSERT_TRUE(saveConfigurationFile(panel, link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(readBytes(target).starts_with("[EEPROM]\nAdres=1\n"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
      << "no temporary file left";
}

// Saves in a child process whose files may not grow beyond `limit` bytes, as
// on a full disk; SIGXFSZ is ignored so the write fails instead.
bool saveWithFileSizeLimit(const MemoryPanel& panel, const fs::path& file, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(saveConfigurationFile(panel, file) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ConfigTest, AFailedSaveLeavesTheFileAsItWasAndSaysSo) {
  const std::string before = "[EEPROM]\nAdres=42\n";
  const auto readOnly = dir / "readonly.kwv";
  writeBytes(readOnly, before);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
  const auto full = dir / "full.kwv";
  writeBytes(full, before);

  EXPECT_FALSE(saveConfigurationFile(panel, readOnly));
  EXPECT_FALSE(saveConfigurationFile(panel, dir / "missing" / "x.kwv"));
  EXPECT_FALSE(saveConfigurationFile(panel, "/proc/kwv-cannot-create.kwv"));
  EXPECT_FALSE(saveWithFileSizeLimit(panel, full, 64));
  EXPECT_TRUE(saveWithFileSizeLimit(panel, full, 1 << 20)) << "the limit itself is no failure";
  writeBytes(full, before);
  panel.setBoxText("Edit43", "two\r\nlines");
  EXPECT_FALSE(saveConfigurationFile(panel, full));

  EXPECT_EQ(readBytes(readOnly), before);
  EXPECT_EQ(readBytes(full), before);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  panel.fileAnswers = {readOnly.string()};
  SaveConfiguration(panel);
  EXPECT_EQ(panel.status(), status::kNotSaved);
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

  ASSERT_TRUE(loadConfigurationFile(panel, file));
  EXPECT_EQ(panel.boxText("Edit43"), std::string(kMaxValueLength, 'y'));
  EXPECT_EQ(panel.boxText("Edit30"), std::string("\x00\xC3\x28", 3));
  EXPECT_EQ(panel.boxText("Edit34"), std::string(kMaxValueLength, '\xB3'));
  EXPECT_EQ(panel.boxText("Edit35"), "TEMPERATURA2");
  EXPECT_TRUE(readBytes(file) == content) << "a load only reads";
}

TEST_F(ConfigTest, ActionsReportAndACancelChangesNothing) {
  const auto file = dir / "a.kwv";
  panel.fileAnswers = {std::nullopt, std::nullopt};
  SaveConfiguration(panel);
  LoadConfiguration(panel);
  EXPECT_EQ(panel.status(), "...");
  EXPECT_TRUE(panel.statusHistory().empty());
  EXPECT_TRUE(fs::is_empty(dir));

  panel.setBoxText("Edit34", "Saved");
  panel.fileAnswers = {file.string()};
  SaveConfiguration(panel);
  EXPECT_EQ(panel.status(), status::kSaved);

  panel.setBoxText("Edit34", "Changed");
  panel.fileAnswers = {(dir / "nothing-here.kwv").string(), dir.string(), file.string()};
  LoadConfiguration(panel);
  EXPECT_EQ(panel.status(), status::kNotLoaded);
  LoadConfiguration(panel);
  EXPECT_EQ(panel.status(), status::kNotLoaded);
  EXPECT_EQ(panel.boxText("Edit34"), "Changed") << "a failed load changes no box";
  EXPECT_FALSE(fs::exists(dir / "nothing-here.kwv"));
  LoadConfiguration(panel);
  EXPECT_EQ(panel.status(), status::kLoaded);
  EXPECT_EQ(panel.boxText("Edit34"), "Saved");
}

}  // namespace
}  // namespace kwv
