#include "file_io.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "file_os.h"
#include "messages.h"

namespace kwv {
namespace {

// A file that is no regular file, as the file layer refuses it.
FileResult notAFile(const os::File::Facts& facts) {
  return FileResult::failed(FileFailure::NotAFile, facts.folder ? aFolder() : notARegularFile());
}

FileResult changed() { return FileResult::failed(FileFailure::Changed, changedWhileSaving()); }

std::string megabytes() {
  static_assert(kMaxFileBytes % (1u << 20) == 0, "the limit is told in whole MiB");
  return std::to_string(kMaxFileBytes >> 20);
}

FileResult tooLarge() {
  return FileResult::failed(
      FileFailure::TooLarge,
      tr("the file is larger than %s MiB, too large for a configuration file", {megabytes()}));
}

// How long a load or save waits for another save of the same file to end:
// a save takes milliseconds, so one that takes longer has stopped.
constexpr auto kLockWait = std::chrono::seconds(10);

FileError lockNotTaken() {
  return {FileFailure::InUse,
          tr("another program of this tool is saving it and did not finish in %s seconds",
             {std::to_string(kLockWait.count())})};
}

// Calls `attempt` (which sets its argument when it took the lock) until it
// takes it, pausing in between, at most kLockWait; kind InUse when the time
// is up.
template <typename Attempt>
FileError waitFor(Attempt&& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    bool taken = false;
    if (auto e = attempt(taken); e.kind != FileFailure::None || taken) return e;
    if (std::chrono::steady_clock::now() >= deadline) return lockNotTaken();
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

// Opens the file at `path` with `side` of the lock taken on it. Taken on
// the file that was open, the lock counts only where the name still leads
// to that file: a save may have replaced it meanwhile, and the file now at
// the name is taken instead. A file that is no regular file is opened
// without the lock, for the caller to refuse.
FileError openLocked(const std::filesystem::path& path, os::LockSide side, os::File& file,
                     os::Lock& lock) {
  return waitFor([&](bool& taken) {
    if (auto e = os::openToRead(path, file); e.kind != FileFailure::None) return e;
    os::File::Facts facts;
    if (file.facts(facts).kind != FileFailure::None || !facts.regular) {
      taken = true;
      return FileError{};
    }
    if (auto e = lock.tryTake(file, side, taken); e.kind != FileFailure::None) return e;
    if (taken && !file.isAt(path)) {
      lock = os::Lock();
      taken = false;
    }
    return FileError{};
  });
}

// Reads the whole open file from its start.
FileResult readWhole(os::File& file, std::string& bytes) {
  bytes.clear();
  os::File::Facts facts;
  if (auto e = file.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return notAFile(facts);
  }
  if (facts.size > kMaxFileBytes) return tooLarge();
  bytes.reserve(static_cast<std::size_t>(facts.size));
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (auto e = file.readAt(bytes.size(), buf, sizeof buf, got); e.kind != FileFailure::None) {
      bytes.clear();
      return FileResult::failed(std::move(e));
    }
    if (got == 0) return FileResult::done();
    if (bytes.size() + got > kMaxFileBytes) {
      bytes.clear();
      return tooLarge();
    }
    bytes.append(buf, got);
  }
}

}  // namespace

struct HeldFile::State {
  os::File file;
  os::Lock lock;
};

HeldFile::HeldFile() = default;
HeldFile::~HeldFile() = default;

FileResult HeldFile::take(const std::filesystem::path& path) {
  state_.reset();
  auto state = std::make_unique<State>();
  if (auto e = openLocked(path, os::LockSide::Save, state->file, state->lock);
      e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  os::File::Facts facts;
  if (auto e = state->file.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return notAFile(facts);
  }
  state_ = std::move(state);
  return FileResult::done();
}

bool HeldFile::holds(const std::filesystem::path& path) const {
  return state_ && state_->file.isOpen() && state_->file.isAt(path);
}

std::filesystem::path pathFromUtf8(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

FileResult readToEnd(os::File& file, std::string& bytes) {
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (auto e = file.read(buf, sizeof buf, got); e.kind != FileFailure::None) {
      return FileResult::failed(std::move(e));
    }
    if (got == 0) return FileResult::done();
    if (bytes.size() + got > kMaxFileBytes) {
      return tooLarge();
    }
    bytes.append(buf, got);
  }
}

FileResult readRegularFile(const std::filesystem::path& path, std::string& bytes,
                           const HeldFile* held) {
  bytes.clear();
  if (held && held->holds(path)) return readWhole(held->state()->file, bytes);
  os::File in;
  os::Lock lock;
  if (auto e = openLocked(path, os::LockSide::Read, in, lock); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  auto read = readWhole(in, bytes);
  if (read) {
    if (auto e = in.close(); e.kind != FileFailure::None) read = FileResult::failed(std::move(e));
  }
  if (!read) bytes.clear();
  return read;
}

namespace {

// Whether the open file holds just `old`, read from its start.
bool holds(os::File& file, std::string_view old) {
  std::string bytes(old.size() + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t n = 0;
    if (file.readAt(got, bytes.data() + got, bytes.size() - got, n).kind != FileFailure::None ||
        n == 0) {
      break;
    }
    got += n;
  }
  return std::string_view(bytes.data(), got) == old;
}

// Where two contents first differ; the shorter one's length where one
// begins the other.
std::size_t firstDifference(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
      a.begin());
}

// Makes the open file hold `bytes` where it held `was`, writing from
// `from`, where the two first differ: the bytes before it stay untouched.
FileError overwrite(os::File& file, std::size_t from, std::string_view bytes) {
  FileError e = file.writeAt(from, bytes.substr(from));
  if (e.kind == FileFailure::None) e = file.truncate(bytes.size());
  if (e.kind == FileFailure::None) e = file.sync();
  return e;
}

}  // namespace

FileResult writeInPlace(const std::filesystem::path& reopen, const std::filesystem::path& named,
                        std::string_view bytes, std::string_view old) {
  os::File file;
  if (auto e = os::openToUpdate(reopen, file); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  os::Lock lock;
  if (auto e = waitFor(
          [&](bool& taken) { return lock.tryTake(file, os::LockSide::WriteInPlace, taken); });
      e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  std::string now;
  if (auto read = readToEnd(file, now); !read) return read;
  if (now != old) return changed();
  if (bytes.size() > old.size()) {
    if (auto e = file.reserve(bytes.size()); e.kind != FileFailure::None) {
      // Gives back what the reservation took; the content is as it was either way.
      (void)file.truncate(old.size());
      return FileResult::failed(e.kind, tr("no room for the new content: %s", {e.message}));
    }
  }
  const std::size_t from = firstDifference(old, bytes);
  FileError e = overwrite(file, from, bytes);
  // Another program's file renamed over the name meanwhile (an editor's
  // save) has the name now: the content written here would be kept only
  // by this file's other names, or by none.
  if (e.kind == FileFailure::None && !file.isAt(named)) {
    e = {FileFailure::Changed, changedWhileSaving()};
  }
  if (e.kind == FileFailure::None) e = file.close();
  if (e.kind == FileFailure::None) return FileResult::done();
  if (file.isOpen()) (void)overwrite(file, from, old);  // judged by what the file holds after it
  if (!file.isOpen() || !holds(file, old)) {
    e.message = tr("%s; its old content could not be put back", {e.message});
  }
  return FileResult::failed(std::move(e));
}

namespace {

// The new content written and flushed into the temporary file, which is
// then closed: a failed close is a write that failed late.
FileError writeWhole(os::File& out, std::string_view bytes) {
  FileError e = out.writeAt(0, bytes);
  if (e.kind == FileFailure::None) e = out.sync();
  if (e.kind == FileFailure::None) e = out.close();
  return e;
}

FileResult cannotMakeBeside(const FileError& e) {
  return FileResult::failed(e.kind, tr("cannot make a file in its folder: %s", {e.message}));
}

// A file that is not there yet: made under a temporary name in its folder
// and given its name only where nothing took the name meanwhile. A link at
// the name is not followed: a dangling one is refused.
FileResult createFile(const std::filesystem::path& path, std::string_view bytes) {
  os::Site site;
  if (auto e = site.forNew(path); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  os::File out;
  if (auto e = site.createTemporary(out, false); e.kind != FileFailure::None) {
    return cannotMakeBeside(e);
  }
  if (auto e = writeWhole(out, bytes); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  FileResult result;
  if (site.takeName(result) != os::Site::Named::Done) return result;
  const FileResult synced = site.syncNames();
  return result.warning.empty() ? synced : result;
}

// The new content in a new file beside the old, which takes the old one's
// rights and then its name, once the old one is seen to hold still what
// was read and to have its name still. Nothing when the new file cannot be
// made for want of room (a folder out of inodes), given all of the old
// one's rights, or put in its place: `inPlace` is then set.
FileResult replaceByRename(os::Site& site, os::File& file, std::string_view bytes,
                           std::string_view old, bool& inPlace) {
  os::File out;
  if (auto e = site.createTemporary(out, true); e.kind != FileFailure::None) {
    if (e.kind != FileFailure::NoRoom) return cannotMakeBeside(e);
    inPlace = true;
    return {};
  }
  if (!site.giveRightsOf(file, out)) {
    inPlace = true;
    return {};
  }
  if (auto e = writeWhole(out, bytes); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  // Another program's write since our read is kept, and the save fails.
  if (!site.stillNames(file) || !holds(file, old)) return changed();
  FileResult result;
  switch (site.replace(file, result)) {
    case os::Site::Named::Done:
      return result.warning.empty() ? site.syncNames() : result;
    case os::Site::Named::NotPossible:
      inPlace = true;
      return {};
    case os::Site::Named::Failed:
      break;
  }
  return result;
}

// A file that is there, held with the lock of saves: normally replaced by a
// new file under its name; written in place where a new file would not be
// the same file in all but its content (other names, an owner or
// attributes it cannot be given), cannot be made or cannot take its place.
FileResult replaceFile(const std::filesystem::path& path, os::File& file, std::string_view bytes,
                       std::string_view old) {
  // The path as given, links followed by the system (whose protections then
  // hold); from here on the open file, and the folder it really is in.
  os::File::Facts facts;
  if (auto e = file.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return notAFile(facts);
  }
  if (facts.readOnly) return FileResult::failed(FileFailure::ReadOnly, readOnlyFile());
  os::Site site;
  bool inPlace = false;
  if (auto e = site.forExisting(path, file, inPlace); e.kind != FileFailure::None) {
    return e.kind == FileFailure::Changed ? changed() : FileResult::failed(std::move(e));
  }
  if (!inPlace && site.renameKeeps(file, facts)) {
    FileResult result = replaceByRename(site, file, bytes, old, inPlace);
    if (!inPlace) return result;
  }
  site.removeTemporary();
  // The same file again, opened for writing.
  return writeInPlace(site.reopenPath(), path, bytes, old);
}

}  // namespace

std::string readOnlyFile() { return tr("the file is read-only"); }
std::string notARegularFile() { return tr("not a regular file"); }
std::string aFolder() { return tr("a folder, not a file"); }
std::string changedWhileSaving() { return tr("the file changed while it was being saved"); }
std::string noSuchFile() { return tr("no such file"); }

FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old, HeldFile* held) {
  if (bytes.size() > kMaxFileBytes) {
    return FileResult::failed(
        FileFailure::TooLarge,
        tr("it would grow larger than %s MiB, which no load of a configuration file takes",
           {megabytes()}));
  }
  const os::WriteGuard guard;
  if (!old) return createFile(path, bytes);
  if (held && held->holds(path)) return replaceFile(path, held->state()->file, bytes, *old);
  HeldFile own;
  if (auto taken = own.take(path); !taken) {
    return taken.error.kind == FileFailure::Missing ? changed() : taken;
  }
  return replaceFile(path, own.state()->file, bytes, *old);
}

}  // namespace kwv
