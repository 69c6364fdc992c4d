#include "file_io.h"

#include "file_os.h"

namespace kwv {
namespace {

constexpr std::string_view kTooLarge =
    "the file is larger than 64 MiB, too large for a configuration file";

FileResult failed(FileError error) { return FileResult::failed(std::move(error)); }

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

FileResult readToEnd(os::File& file, std::string& bytes) {
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (auto e = file.read(buf, sizeof buf, got); e.kind != FileFailure::None) {
      return failed(std::move(e));
    }
    if (got == 0) return FileResult::done();
    if (bytes.size() + got > kMaxFileBytes) {
      return FileResult::failed(FileFailure::TooLarge, std::string(kTooLarge));
    }
    bytes.append(buf, got);
  }
}

FileResult readRegularFile(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  os::File in;
  if (auto e = os::openToRead(path, in); e.kind != FileFailure::None) return failed(std::move(e));
  os::File::Facts facts;
  if (auto e = in.facts(facts); e.kind != FileFailure::None || !facts.regular) {
    return FileResult::failed(FileFailure::NotAFile, std::string(kNotARegularFile));
  }
  if (facts.size > kMaxFileBytes) {
    return FileResult::failed(FileFailure::TooLarge, std::string(kTooLarge));
  }
  bytes.reserve(static_cast<std::size_t>(facts.size));
  auto read = readToEnd(in, bytes);
  if (read) {
    if (auto e = in.close(); e.kind != FileFailure::None) read = failed(std::move(e));
  }
  if (!read) bytes.clear();
  return read;
}

FileResult writeInPlace(const std::filesystem::path& path, std::string_view bytes,
                        std::string_view old) {
  os::File file;
  if (auto e = os::openToUpdate(path, file); e.kind != FileFailure::None) {
    return failed(std::move(e));
  }
  std::string now;
  if (auto read = readToEnd(file, now); !read) return read;
  if (now != old) {
    return FileResult::failed(FileFailure::Changed, "the file changed while it was being saved");
  }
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
  return failed(std::move(e));
}

}  // namespace kwv
