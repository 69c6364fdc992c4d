// The configuration file, on real files in a temporary folder.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "configuration_file.h"
#include "ini_text.h"
#include "memory_panel.h"
#include "process.h"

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
      "\fform feed and vertical tab\v",
      "\x1A^Z at both ends\x1A",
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
      // A header's name runs to the last "]"; "[" without "]" is no header.
      {"[ EEPROM ]\nAdres=6\n", "Adres", "6"},
      {"[EEPROM]x]\nAdres=6\n", "Adres", std::nullopt},
      {"[EEPROM] ; see [1]\nAdres=6\n", "Adres", std::nullopt},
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
      {"[Other]\nAdres=5\n", "Adres", std::nullopt},
      {"Adres=5\n[EEPROM]\n", "Adres", std::nullopt},
      {"", "Adres", std::nullopt},
      // Text forms: a UTF-8 mark is skipped; UTF-16 is read as text.
      {"\xEF\xBB\xBF[EEPROM]\nAdres=5\n", "Adres", "5"},
      {utf16("[EEPROM]\r\nInfo=Łódź ☃\r\n", false), "Info", "\xA3\xF3\x64\x9F ?"},
      {utf16("[EEPROM]\r\nInfo=Łódź\r\n", true), "Info", "\xA3\xF3\x64\x9F"},
      {"[EEPROM]\nInfo=" + std::string(1'000'000, 'z') + "\n", "Info", std::string(2047, 'z')},
  };
  const auto file = dir / "read.kwv";
  for (const auto& c : cases) {
    writeBytes(file, c.file);
    const auto& k = *std::find_if(kConfigurationKeys.begin(), kConfigurationKeys.end(),
                                  [&](const ConfigurationKey& k) { return k.key == c.key; });
    MemoryPanel loaded;
    ASSERT_TRUE(loadConfigurationFile(loaded, file));
    EXPECT_EQ(loaded.boxText(k.box), c.value.value_or(std::string(k.fallback)))
        << c.file.substr(0, 60);
  }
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

  // A key line without a value takes the value, so that the key reads back.
  writeBytes(file, "[EEPROM]\n  Adres  \nAdres=5\n");
  ASSERT_TRUE(saveConfigurationFile(panel, file));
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
    ASSERT_TRUE(saveConfigurationFile(panel, file));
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
  ASSERT_TRUE(saveConfigurationFile(panel, marked));
  EXPECT_TRUE(readBytes(marked).starts_with("\xEF\xBB\xBF[EEPROM]\r\nAdres=1\r\nInfo="))
      << "mark kept";

  // UTF-16 that does not make text whole cannot be kept: the save refuses.
  const auto broken = dir / "broken.kwv";
  const std::string brokenBytes = utf16("[EEPROM]\r\n", false) + "\x00\xD8" + "x";
  writeBytes(broken, brokenBytes);
  EXPECT_FALSE(saveConfigurationFile(panel, broken));
  EXPECT_EQ(readBytes(broken), brokenBytes);
}

TEST_F(ConfigTest, ASaveThatChangesNothingLeavesTheFileUntouched) {
  const auto file = dir / "same.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  panel.setBoxText("Edit30", "2");
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a change is written to a new file and renamed";
}

// Saves in a child process running as `as`; true when the save succeeded.
bool saveAs(test::User as, const MemoryPanel& panel, const fs::path& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (as == test::User::Nobody) {
      const passwd* nobody = getpwnam("nobody");
      if (setgroups(0, nullptr) != 0 ||
          setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
          setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        _exit(2);
      }
    }
    _exit(saveConfigurationFile(panel, file) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ConfigTest, WhereARenameWouldBreakTheFileItIsWrittenInPlace) {
  panel.setBoxText("Edit30", "77");
  const std::string before = "[Other]\nKey=1\n[EEPROM]\nAdres=5\n";

  // Hard links all keep seeing the one file.
  const auto file = dir / "linked.kwv";
  const auto other = dir / "other-name.kwv";
  writeBytes(file, before);
  fs::create_hard_link(file, other);
  ASSERT_EQ(fs::hard_link_count(file), 2u);
  ASSERT_TRUE(saveConfigurationFile(panel, file));
  EXPECT_EQ(fs::hard_link_count(file), 2u);
  EXPECT_EQ(loadedBoxes(other)[0], "77");
  EXPECT_TRUE(readBytes(other).starts_with("[Other]\nKey=1\n[EEPROM]\nAdres=77\n"));

  // A folder this user may not make files in, and (as another user) a sticky
  // folder and another user's group-writable file: the file is written in
  // place and keeps its owner.
  struct Case {
    const char* what;
    fs::perms folder;
    bool fileOfNobody;
    test::User as;
  };
  std::vector<Case> cases;
  const auto user = test::testUsers().back();
  cases.push_back({"read-only folder",
                   fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                       fs::perms::others_exec,
                   user == test::User::Nobody, user});
  if (user == test::User::Nobody) {
    cases.push_back({"sticky folder", fs::perms::all | fs::perms::sticky_bit, false, user});
    cases.push_back({"another user's group-writable file", fs::perms::all, false, user});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = dir / "folder";
    fs::create_directory(folder);
    const auto target = folder / "site.kwv";
    writeBytes(target, before);
    const gid_t nogroup = getgrnam("nogroup") ? getgrnam("nogroup")->gr_gid : getgid();
    if (c.as == test::User::Nobody) {
      ASSERT_EQ(chown(target.c_str(), c.fileOfNobody ? getpwnam("nobody")->pw_uid : 0,
                      c.fileOfNobody ? getpwnam("nobody")->pw_gid : nogroup),
                0);
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write |
                                (c.fileOfNobody ? fs::perms::none : fs::perms::others_write) |
                                fs::perms::others_read);
    fs::permissions(folder, c.folder);
    struct stat was {};
    stat(target.c_str(), &was);
    EXPECT_TRUE(saveAs(c.as, panel, target));
    struct stat is {};
    stat(target.c_str(), &is);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_uid, was.st_uid);
    EXPECT_EQ(is.st_gid, was.st_gid);
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_TRUE(readBytes(target).starts_with("[Other]\nKey=1\n[EEPROM]\nAdres=77\n"));
    fs::permissions(folder, fs::perms::all);
    fs::remove_all(folder);
  }
}

// kwvctl with a read that fails part-way through the file.
test::ProcessResult kwvctlWithFailingRead(const fs::path& file, std::vector<std::string> args) {
  setenv("LD_PRELOAD", FAIL_READ_SHIM, 1);
  setenv("KWV_FAIL_READ", file.c_str(), 1);
  const std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
  auto r = test::runProcess(KWVCTL_PATH, args);
  unsetenv("LD_PRELOAD");
  unsetenv("KWV_FAIL_READ");
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  return r;
}

TEST_F(ConfigTest, AFileThatCannotBeReadWholeIsNeitherLoadedNorSaved) {
  // Sections enough that the file takes several reads.
  std::string content;
  for (int i = 0; content.size() < 200'000; ++i) {
    content += "[Section" + std::to_string(i) + "]\r\nKey=value " + std::to_string(i) + "\r\n";
  }
  content += "[EEPROM]\r\nAdres=5\r\n";
  const auto file = dir / "failing.kwv";
  writeBytes(file, content);

  auto r = kwvctlWithFailingRead(file, {"save", file.string(), "new-address=9"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "Nie zapisano danych do pliku ... " + file.string() + "\n");
  EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
  EXPECT_TRUE(readBytes(file) == content) << "the file is byte-identical";

  r = kwvctlWithFailingRead(file, {"load", file.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "Nie odczytano danych z pliku ... " + file.string() + "\n");

  // Without the fault both work: the shim only fails what it is told to.
  r = test::runProcess(KWVCTL_PATH, {"save", file.string(), "new-address=9"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(ConfigTest, AFileTooLargeToHoldIsAFailedLoadAndSave) {
  const auto file = dir / "huge-sparse.kwv";
  { std::ofstream(file) << "[EEPROM]\nAdres=5\n"; }
  fs::resize_file(file, 2ull << 30);  // 2 GiB, sparse: no disk taken
  auto r = test::runProcess(KWVCTL_PATH, {"load", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("larger than 64 MiB"), std::string::npos) << r.err;
  r = test::runProcess(KWVCTL_PATH, {"save", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(fs::file_size(file), 2ull << 30);
  fs::remove(file);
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
  fs::create_hard_link(full, dir / "full-link.kwv");  // written in place, not renamed
  EXPECT_FALSE(saveWithFileSizeLimit(panel, full, 64));
  EXPECT_EQ(readBytes(dir / "full-link.kwv"), before);
  fs::remove(dir / "full-link.kwv");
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
  EXPECT_EQ(panel.boxText("Edit30"), "") << "a NUL ends the value";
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
