// The configuration file on Linux: permissions, owners, hard links, read
// errors, full disks and sizes, on real files in a temporary folder.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "config_fixture.h"
#include "configuration_file.h"
#include "file_io.h"
#include "memory_panel.h"
#include "process.h"

namespace kwv {
namespace {

using test::ConfigTest;
using test::name;
using test::readBytes;
using test::writeBytes;
namespace fs = std::filesystem;

TEST_F(ConfigTest, ASaveThatChangesNothingLeavesTheFileUntouched) {
  const auto file = dir / "same.kwv";
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  panel.setBoxText("Edit30", "2");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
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
    _exit(saveConfigurationFile(panel, name(file)) ? 0 : 1);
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
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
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

// kwvctl with a fault put into its calls on `file` by a preloaded shim,
// whose variable names the file.
test::ProcessResult kwvctlWithFault(const char* shim, const char* variable, const fs::path& file,
                                    std::vector<std::string> args) {
  return test::runProcess(KWVCTL_PATH, args, test::User::Self,
                          {.preload = shim, .vars = {{variable, file.string()}}});
}

// kwvctl with a read that fails part-way through the file.
test::ProcessResult kwvctlWithFailingRead(const fs::path& file, std::vector<std::string> args) {
  return kwvctlWithFault(FAIL_READ_SHIM, "KWV_FAIL_READ", file, std::move(args));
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
  EXPECT_NE(r.err.find(": input/output error"), std::string::npos) << r.err;
  EXPECT_TRUE(readBytes(file) == content) << "the file is byte-identical";

  r = kwvctlWithFailingRead(file, {"load", file.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "Nie odczytano danych z pliku ... " + file.string() + "\n");

  // Without the fault both work: the shim only fails what it is told to.
  r = test::runProcess(KWVCTL_PATH, {"save", file.string(), "new-address=9"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Another program's write between the save's read and its write is kept
// and the save fails, whether the save renames a new file over the old
// (one name) or writes in place (a second name).
TEST_F(ConfigTest, AnotherProgramsWriteDuringASaveIsKept) {
  const std::string before = "[EEPROM]\nAdres=5\nInfo=kept as it was\n";
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "in place" : "by rename");
    const auto file = dir / "changed.kwv";
    writeBytes(file, before);
    if (secondName) fs::create_hard_link(file, dir / "second-name.kwv");
    const auto r = kwvctlWithFault(CHANGE_FILE_SHIM, "KWV_CHANGE_FILE", file,
                                   {"save", file.string(), "new-address=9"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the file changed while it was being saved"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(file), before + "[Other]\nWriter=another program\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              secondName ? 2 : 1)
        << "no temporary file left";
    fs::remove(dir / "second-name.kwv");
  }
}

// Where the save writes in place (the file has a second name), a write that
// fails part-way puts the old bytes back.
TEST_F(ConfigTest, AWriteInPlaceThatFailsPutsTheOldBytesBack) {
  const std::string before = "[EEPROM]\nAdres=5\nInfo=kept as it was\n";
  const auto file = dir / "in-place.kwv";
  writeBytes(file, before);
  fs::create_hard_link(file, dir / "second-name.kwv");
  const auto r = kwvctlWithFault(FAIL_PWRITE_SHIM, "KWV_FAIL_PWRITE", file,
                                 {"save", file.string(), "new-address=9"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("input/output error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not be put back"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(file), before) << "the old bytes are back";
  EXPECT_EQ(readBytes(dir / "second-name.kwv"), before);
  EXPECT_EQ(fs::hard_link_count(file), 2u);
}

// A save makes the new content durable before the file's name leads to it,
// and the name durable after: a power cut at any moment leaves the old
// file or the new one whole. A shim records the calls in their order.
TEST_F(ConfigTest, ASaveFlushesTheNewContentBeforeTheNameAndTheNameAfter) {
  const auto folder = fs::canonical(dir);
  const auto log = folder / "calls.log";
  int saves = 0;
  const auto callsOfASave = [&](const fs::path& file) {
    fs::remove(log);
    const auto address = std::to_string(++saves);  // a change every time
    const auto r = test::runProcess(
        KWVCTL_PATH, {"save", file.string(), "new-address=" + address}, test::User::Self,
        {.preload = RECORD_SYNC_SHIM, .vars = {{"KWV_SYNC_LOG", log.string()}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(loadedBoxes(file)[0], address);
    std::vector<std::string> calls;
    std::istringstream lines(readBytes(log));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  };
  const auto at = [](const std::vector<std::string>& calls, std::string_view call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };

  const auto file = folder / "site.kwv";
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "over the old file" : "a new file");
    const auto calls = callsOfASave(file);
    const auto named = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return (c.starts_with("rename ") || c.starts_with("link ")) &&
             c.ends_with(" " + file.string());
    });
    ASSERT_NE(named, calls.end()) << testing::PrintToString(calls);
    const auto from = named->substr(named->find(' ') + 1);
    const auto temp = from.substr(0, from.find(' '));
    EXPECT_NE(temp, file.string());
    const auto naming = named - calls.begin();
    EXPECT_LT(at(calls, "fsync " + temp), naming) << testing::PrintToString(calls);
    const auto folderSynced =
        std::find(calls.begin() + naming, calls.end(), "fsync " + folder.string());
    EXPECT_NE(folderSynced, calls.end()) << testing::PrintToString(calls);
  }

  // With a second name the file is written in place, and flushed.
  fs::create_hard_link(file, folder / "second-name.kwv");
  const auto calls = callsOfASave(file);
  EXPECT_LT(at(calls, "fsync " + file.string()), static_cast<std::ptrdiff_t>(calls.size()))
      << testing::PrintToString(calls);
  EXPECT_EQ(fs::hard_link_count(file), 2u);
}

// Beyond the process's file size limit (SIGXFSZ would end it): a failed
// save that says why, the file as it was, no temporary file left.
TEST_F(ConfigTest, ASaveBeyondTheFileSizeLimitFailsAndSaysSo) {
  const std::string before = "[EEPROM]\nAdres=5\n";
  const auto file = dir / "limited.kwv";
  writeBytes(file, before);
  for (const auto& target : {file, dir / "new.kwv"}) {
    SCOPED_TRACE(target.filename().string());
    const auto r = test::runProcess(
        "/usr/bin/prlimit", {"--fsize=100", KWVCTL_PATH, "save", target.string(), "new-address=9"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("file too large for the limit"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file left";
  }
}

// A file written in place under a file size limit that its write crosses
// (here 1 KiB, as "ulimit -f 1"): the write fails part-way, the old bytes
// are put back where the write got to, and the save says so without
// claiming the old content lost: the file is byte-identical.
TEST_F(ConfigTest, AWriteInPlaceBeyondTheLimitTellsTheTruth) {
  std::string before = "[EEPROM]\r\nAdres=55\r\n";
  for (const auto& k : kConfigurationKeys) {
    if (k.key != "Adres") before += std::string(k.key) + "=" + std::string(k.box) + "\r\n";
  }
  before += "[Notes]\r\nText=" + std::string(2000, 'n') + "\r\n";
  const auto file = dir / "limited.kwv";
  writeBytes(file, before);
  fs::create_hard_link(file, dir / "second-name.kwv");  // written in place
  const auto r =
      test::runProcess("/usr/bin/prlimit", {"--fsize=1024", KWVCTL_PATH, "--load", file.string(),
                                            "save", file.string(), "new-address=9"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("file too large for the limit"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not be put back"), std::string::npos) << r.err;
  EXPECT_TRUE(readBytes(file) == before) << "the file is byte-identical";
}

// A folder out of inodes takes no new file: a file there is written in
// place, and a new one cannot be made, which the save says.
TEST_F(ConfigTest, AFolderOutOfInodesIsWrittenInPlace) {
  const auto mount = dir / "mount";
  fs::create_directory(mount);
  if (test::runProcess("/bin/mount",
                       {"-t", "tmpfs", "-o", "size=1m,nr_inodes=16", "tmpfs", mount.string()})
          .exitCode != 0) {
    GTEST_SKIP() << "this machine lets the test mount no file system";
  }
  const auto file = mount / "site.kwv";
  writeBytes(file, "[EEPROM]\r\nAdres=5\r\n");
  for (int i = 0; std::ofstream(mount / ("filler" + std::to_string(i))); ++i) {
  }
  panel.setBoxText("Edit30", "9");
  const auto saved = saveConfigurationFile(panel, name(file));
  const auto made = saveConfigurationFile(panel, name(mount / "new.kwv"));
  const auto boxes = loadedBoxes(file);
  test::runProcess("/bin/umount", {mount.string()});
  EXPECT_TRUE(saved) << saved.error.message;
  EXPECT_EQ(boxes[0], "9");
  EXPECT_EQ(made.error.kind, FileFailure::NoRoom);
  EXPECT_EQ(made.error.message, "cannot make a file in its folder: no space left on device");
}

// A file just under the size a load takes loads; a save that would grow
// it beyond that is refused, so that no save makes a file that its own
// load refuses.
TEST_F(ConfigTest, ASaveNeverMakesAFileItsLoadRefuses) {
  const auto file = dir / "almost-64-mib.kwv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[EEPROM]\r\nAdres=5\r\n[Notes]\r\nText=";
  }
  fs::resize_file(file, kMaxFileBytes - 2);  // a value of NUL bytes, sparse
  { std::ofstream(file, std::ios::binary | std::ios::app) << "\r\n"; }
  ASSERT_EQ(fs::file_size(file), kMaxFileBytes);
  EXPECT_EQ(loadedBoxes(file)[0], "5");
  panel.setBoxText("Edit30", "9");
  const auto saved = saveConfigurationFile(panel, name(file));
  EXPECT_EQ(saved.error.kind, FileFailure::TooLarge);
  EXPECT_EQ(saved.error.message,
            "it would grow larger than 64 MiB, which no load of a configuration file takes");
  EXPECT_EQ(fs::file_size(file), kMaxFileBytes);
}

// A file on a read-only file system says so (not "permission denied").
TEST_F(ConfigTest, AFileOnAReadOnlyFileSystemSaysSo) {
  const auto mount = dir / "mount";
  fs::create_directory(mount);
  if (test::runProcess("/bin/mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mount.string()})
          .exitCode != 0) {
    GTEST_SKIP() << "this machine lets the test mount no file system";
  }
  writeBytes(mount / "site.kwv", "[EEPROM]\nAdres=5\n");
  test::runProcess("/bin/mount", {"-o", "remount,ro", mount.string()});
  const auto r = test::runProcess(KWVCTL_PATH, {"save", (mount / "site.kwv").string()});
  test::runProcess("/bin/umount", {mount.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("read-only file system"), std::string::npos) << r.err;
}

// A save keeps the file's extended attributes and its ACL.
// An ACL as the system stores it: version 2, then tag, permissions and id
// of each entry. Owner rw, `nobody` with `forNobody`, group r, mask as
// nobody's, others nothing.
std::string aclGranting(std::uint16_t forNobody) {
  std::string acl = {2, 0, 0, 0};
  const auto entry = [&acl](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    acl.append(reinterpret_cast<const char*>(&id), 4);
  };
  entry(0x01, 6, ~0u);
  entry(0x02, forNobody, getpwnam("nobody")->pw_uid);
  entry(0x04, 4, ~0u);
  entry(0x10, forNobody | 4, ~0u);
  entry(0x20, 0, ~0u);
  return acl;
}

TEST_F(ConfigTest, ASaveKeepsExtendedAttributesAndTheAcl) {
  const auto file = dir / "attributes.kwv";
  writeBytes(file, "[EEPROM]\nAdres=5\n");
  const std::string acl = aclGranting(4);
  if (setxattr(file.c_str(), "user.kwv.site", "Line 3", 6, 0) != 0 ||
      setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system keeps no extended attributes or ACLs";
  }
  panel.setBoxText("Edit30", "9");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(loadedBoxes(file)[0], "9");
  char value[64] = "";
  EXPECT_EQ(getxattr(file.c_str(), "user.kwv.site", value, sizeof value), 6);
  EXPECT_EQ(std::string(value, 6), "Line 3");
  std::string kept(acl.size() + 16, '\0');
  const auto n = getxattr(file.c_str(), "system.posix_acl_access", kept.data(), kept.size());
  EXPECT_EQ(n > 0 ? kept.substr(0, static_cast<std::size_t>(n)) : std::string(), acl);
}

// A file without an ACL in a folder whose default ACL lets nobody write:
// the new file of a save takes that ACL from the folder, and the save takes
// it away again, so that the file keeps exactly its old rights.
TEST_F(ConfigTest, ASaveLeavesExactlyTheOldFilesRights) {
  const auto folder = dir / "shared";
  fs::create_directory(folder);
  const std::string acl = aclGranting(6);
  if (setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  const auto file = folder / "own.kwv";
  writeBytes(file, "[EEPROM]\nAdres=5\n");  // made before: takes the folder's ACL too
  ASSERT_EQ(removexattr(file.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  panel.setBoxText("Edit30", "9");
  ASSERT_TRUE(saveConfigurationFile(panel, name(file)));
  EXPECT_EQ(loadedBoxes(file)[0], "9");
  EXPECT_LT(getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "no ACL";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file bind-mounted over another cannot be renamed over: it is written
// in place, through the mount, into the file mounted there.
TEST_F(ConfigTest, ABindMountedFileIsWrittenInPlace) {
  const auto source = dir / "source.kwv";
  const auto target = dir / "target.kwv";
  writeBytes(source, "[EEPROM]\nAdres=5\n");
  writeBytes(target, "");
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mounts here (needs root): " << std::strerror(errno);
  }
  panel.setBoxText("Edit30", "9");
  const auto saved = saveConfigurationFile(panel, name(target));
  const std::string through = readBytes(target);
  ASSERT_EQ(umount(target.c_str()), 0);
  EXPECT_TRUE(saved) << saved.error.message;
  EXPECT_EQ(through, readBytes(source));
  EXPECT_EQ(loadedBoxes(source)[0], "9");
}

// Every name the file system takes (up to 255 bytes) can be saved, made new
// and saved over: the temporary file's name is no longer than any name.
TEST_F(ConfigTest, TheLongestNamesCanBeSaved) {
  for (const std::size_t length : {246u, 255u}) {
    const auto file = dir / (std::string(length - 4, 'n') + ".kwv");
    for (const char* address : {"7", "8"}) {
      panel.setBoxText("Edit30", address);
      const auto saved = saveConfigurationFile(panel, name(file));
      EXPECT_TRUE(saved) << length << ": " << saved.error.message;
      EXPECT_EQ(loadedBoxes(file)[0], address);
    }
  }
}

// A file whose real path is longer than the system gives out (here, reached
// from a deep working folder) is saved all the same, new and over.
TEST_F(ConfigTest, AFileBelowADeepPathCanBeSaved) {
  const int start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(start, 0);
  const std::string part(200, 'd');
  std::vector<int> folders = {open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  while (folders.size() * part.size() < 2 * PATH_MAX) {
    ASSERT_EQ(mkdirat(folders.back(), part.c_str(), 0700), 0);
    folders.push_back(openat(folders.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ASSERT_EQ(fchdir(folders.back()), 0);
  std::vector<std::string> results;
  for (const char* address : {"7", "8"}) {
    panel.setBoxText("Edit30", address);
    results.push_back(saveConfigurationFile(panel, "deep.kwv").error.message);
    MemoryPanel loaded;
    EXPECT_TRUE(loadConfigurationFile(loaded, "deep.kwv"));
    EXPECT_EQ(loaded.boxText("Edit30"), address);
  }
  ASSERT_EQ(fchdir(start), 0);
  EXPECT_EQ(results, (std::vector<std::string>{"", ""}));
  unlinkat(folders.back(), "deep.kwv", 0);
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    close(folders[i]);
    unlinkat(folders[i - 1], part.c_str(), AT_REMOVEDIR);
  }
  close(folders[0]);
  close(start);
}

// The new file's name is made lasting by flushing its folder; where that
// fails, the file is saved all the same, and the save says what is in doubt.
TEST_F(ConfigTest, AFolderThatCannotBeFlushedIsToldOf) {
  const auto file = dir / "site.kwv";
  for (const char* address : {"7", "8"}) {  // made new, then renamed over
    const auto r =
        test::runProcess(KWVCTL_PATH, {"save", name(file), "new-address=" + std::string(address)},
                         test::User::Self, {.preload = FAIL_FOLDER_SYNC_SHIM});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Saved over, the file first hears that the boxes not given are reset.
    const std::string reset = address == std::string("8")
                                  ? "kwvctl: warning: " + name(file) +
                                        " exists: the boxes not given (13) are saved with their "
                                        "start texts, replacing what it holds; to keep them, add "
                                        "--load " +
                                        name(file) + "\n"
                                  : "";
    EXPECT_EQ(r.err, reset + "kwvctl: warning: " + name(file) +
                         ": saved, but its folder could not be flushed to the disk "
                         "(input/output error): a crash now may give back the old file\n");
    EXPECT_EQ(loadedBoxes(file)[0], address);
  }
}

// Another user's link in a sticky, world-writable folder is followed by the
// kernel, whose fs.protected_symlinks then refuses it to root: no load
// shows the target, no save writes it, a dangling link makes no file.
TEST_F(ConfigTest, LinksInAStickyFolderAreFollowedOnlyAsTheKernelAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody too";
  const char* sysctl = "/proc/sys/fs/protected_symlinks";
  const std::string was = readBytes(sysctl);
  writeBytes(sysctl, "1\n");
  if (readBytes(sysctl) != "1\n") GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  const auto sticky = dir / "shared";
  fs::create_directory(sticky);
  fs::permissions(dir, fs::perms::all);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const auto secret = dir / "root-only.kwv";
  const std::string content = "[EEPROM]\nInfo=secret\n";
  writeBytes(secret, content);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const auto link = sticky / "site.kwv";
  const auto dangling = sticky / "new.kwv";
  test::runProcess("/bin/ln", {"-s", secret.string(), link.string()}, test::User::Nobody);
  test::runProcess("/bin/ln", {"-s", (dir / "made-by-root").string(), dangling.string()},
                   test::User::Nobody);

  auto r = test::runProcess(KWVCTL_PATH, {"load", link.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
  r = test::runProcess(KWVCTL_PATH, {"save", link.string(), "info=root wrote this"});
  EXPECT_EQ(r.exitCode, 1);
  r = test::runProcess(KWVCTL_PATH, {"save", dangling.string()});
  EXPECT_EQ(r.exitCode, 1);
  writeBytes(sysctl, was);
  EXPECT_EQ(readBytes(secret), content);
  EXPECT_FALSE(fs::exists(dir / "made-by-root"));
  EXPECT_TRUE(fs::is_symlink(link));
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

TEST_F(ConfigTest, ALinkStaysALinkAndPermissionsStay) {
  const auto target = dir / "real.kwv";
  const auto link = dir / "link.kwv";
  writeBytes(target, "[EEPROM]\nAdres=3\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.kwv", link);
  ASSERT_TRUE(saveConfigurationFile(panel, name(link)));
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
    _exit(saveConfigurationFile(panel, name(file)) ? 0 : 1);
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

  EXPECT_FALSE(saveConfigurationFile(panel, name(readOnly)));
  EXPECT_FALSE(saveConfigurationFile(panel, name(dir / "missing" / "x.kwv")));
  EXPECT_FALSE(saveConfigurationFile(panel, name("/proc/kwv-cannot-create.kwv")));
  EXPECT_FALSE(saveWithFileSizeLimit(panel, full, 64));
  fs::create_hard_link(full, dir / "full-link.kwv");  // written in place, not renamed
  EXPECT_FALSE(saveWithFileSizeLimit(panel, full, 64));
  EXPECT_EQ(readBytes(dir / "full-link.kwv"), before);
  fs::remove(dir / "full-link.kwv");
  EXPECT_TRUE(saveWithFileSizeLimit(panel, full, 1 << 20)) << "the limit itself is no failure";
  writeBytes(full, before);
  panel.setBoxText("Edit43", "two\r\nlines");
  EXPECT_FALSE(saveConfigurationFile(panel, name(full)));

  EXPECT_EQ(readBytes(readOnly), before);
  EXPECT_EQ(readBytes(full), before);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace kwv
