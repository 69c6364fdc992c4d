#include "file_io.h"

#include "file_os.h"

namespace kwv {
namespace {

FileResult changed() {
  return FileResult::failed(FileFailure::Changed, std::string(kChangedWhileSaving));
}

FileResult tooLarge() {
  static_assert(kMaxFileBytes % (1u << 20) == 0, "the limit is told in whole MiB");
  return FileResult::failed(FileFailure::TooLarge, "the file is larger than " +
                                                       std::to_string(kMaxFileBytes >> 20) +
                                                       " MiB, too large for a configuration file");
}

}  // namespace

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

FileResult readRegularFile(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  os::File in;
  if (auto e = os::openToRead(path, in); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  os::File::Facts facts;
  if (auto e = in.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return FileResult::failed(FileFailure::NotAFile, std::string(kNotARegularFile));
  }
  if (facts.size > kMaxFileBytes) {
    return tooLarge();
  }
  bytes.reserve(static_cast<std::size_t>(facts.size));
  auto read = readToEnd(in, bytes);
  if (read) {
    if (auto e = in.close(); e.kind != FileFailure::None) read = FileResult::failed(std::move(e));
  }
  if (!read) bytes.clear();
  return read;
}

FileResult writeInPlace(const std::filesystem::path& path, std::string_view bytes,
                        std::string_view old) {
  os::File file;
  if (auto e = os::openToUpdate(path, file); e.kind != FileFailure::None) {
    return FileResult::failed(std::move(e));
  }
  std::string now;
  if (auto read = readToEnd(file, now); !read) return read;
  if (now != old) return changed();
  if (bytes.size() > old.size()) {
    if (auto e = file.reserve(bytes.size()); e.kind != FileFailure::None) {
      // Gives back what the reservation took; the content is as it was either way.
      (void)file.truncate(old.size());
      return FileResult::failed(e.kind, "no room for the new content: " + e.message);
    }
  }
  FileError e = file.writeAt(0, bytes);
  if (e.kind == FileFailure::None) e = file.truncate(bytes.size());
  if (e.kind == FileFailure::None) e = file.sync();
  if (e.kind == FileFailure::None) e = file.close();
  if (e.kind == FileFailure::None) return FileResult::done();
  if (!file.isOpen() || file.writeAt(0, old).kind != FileFailure::None ||
      file.truncate(old.size()).kind != FileFailure::None ||
      file.sync().kind != FileFailure::None) {
    e.message += "; its old content could not be put back";
  }
  return FileResult::failed(std::move(e));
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

// The new content written and flushed into the temporary file, which is
// then closed: a failed close is a write that failed late.
FileError writeWhole(os::File& out, std::string_view bytes) {
  FileError e = out.writeAt(0, bytes);
  if (e.kind == FileFailure::None) e = out.sync();
  if (e.kind == FileFailure::None) e = out.close();
  return e;
}

FileResult cannotMakeBeside(const FileError& e) {
  return FileResult::failed(e.kind, "cannot make a file in its folder: " + e.message);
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
// given all of the old one's rights or cannot take its place: `inPlace`
// is then set.
FileResult replaceByRename(os::Site& site, os::File& file, std::string_view bytes,
                           std::string_view old, bool& inPlace) {
  os::File out;
  if (auto e = site.createTemporary(out, true); e.kind != FileFailure::None) {
    return cannotMakeBeside(e);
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

// A file that is there: normally replaced by a new file under its name;
// written in place where a new file would not be the same file in all but
// its content (other names, an owner or attributes it cannot be given) or
// cannot take its place.
FileResult replaceFile(const std::filesystem::path& path, std::string_view bytes,
                       std::string_view old) {
  // The path as given, links followed by the system (whose protections then
  // hold); from here on the open file, and the folder it really is in.
  os::File file;
  if (auto e = os::openToRead(path, file); e.kind != FileFailure::None) {
    return e.kind == FileFailure::Missing ? changed() : FileResult::failed(std::move(e));
  }
  os::File::Facts facts;
  if (auto e = file.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return FileResult::failed(FileFailure::NotAFile, std::string(kNotARegularFile));
  }
  if (facts.readOnly) return FileResult::failed(FileFailure::ReadOnly, std::string(kReadOnlyFile));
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
  return writeInPlace(site.reopenPath(), bytes, old);
}

}  // namespace

FileResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                     const std::optional<std::string>& old) {
  const os::WriteGuard guard;
  return old ? replaceFile(path, bytes, *old) : createFile(path, bytes);
}

}  // namespace kwv
