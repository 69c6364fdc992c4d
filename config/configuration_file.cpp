#include "configuration_file.h"

#include <exception>
#include <new>

#include "file_io.h"
#include "file_text.h"
#include "ini_text.h"

namespace kwv {
namespace {

// Runs a save or load so that no failure leaves it: whatever is thrown
// (a file too big to hold among them) becomes a failed result.
template <typename Action>
FileResult guarded(Action&& action) {
  try {
    return action();
  } catch (const std::bad_alloc&) {
    return FileResult::failed(FileFailure::System, "not enough memory");
  } catch (const std::exception& e) {
    return FileResult::failed(FileFailure::System, e.what());
  }
}

std::array<std::string_view, kConfigurationKeys.size()> keyNames() {
  std::array<std::string_view, kConfigurationKeys.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kConfigurationKeys[i].key;
  return names;
}

}  // namespace

FileResult saveConfigurationFile(const Panel& panel, const std::string& path) {
  return guarded([&]() -> FileResult {
    const auto target = pathFromUtf8(path);
    std::string current;
    const auto read = readRegularFile(target, current);
    // A file another program holds may be fine: that it is held is the
    // whole reason.
    if (read.error.kind == FileFailure::InUse) return read;
    if (!read && read.error.kind != FileFailure::Missing) {
      return FileResult::failed(read.error.kind,
                                read.error.message + ", so its other content could not be kept");
    }
    std::optional<std::string> old;
    if (read) old = std::move(current);

    const FileText file = decodeFileText(old.value_or(std::string()));
    if (!file.exact) {
      return FileResult::failed(FileFailure::Content,
                                "its UTF-16 text is broken, so it could not be kept");
    }
    IniText ini(file.text);
    for (const ConfigurationKey& k : kConfigurationKeys) {
      const auto text = panel.boxText(k.box);
      if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return FileResult::failed(FileFailure::Content,
                                  "a box holds a line break or a NUL, which the file cannot keep");
      }
      ini.set(kConfigurationSection, k.key, quoteForWriting(boxToValue(file.form, text)));
    }
    const std::string bytes = encodeFileText(file.form, ini.bytes());
    if (old && bytes == *old) return FileResult::done();  // already as it would be written
    return writeFile(target, bytes, old);
  });
}

FileResult loadConfigurationFile(Panel& panel, const std::string& path) {
  return guarded([&]() -> FileResult {
    std::string bytes;
    if (auto read = readRegularFile(pathFromUtf8(path), bytes); !read) return read;
    const FileText file = decodeFileText(bytes);
    const IniText ini(file.text);
    if (!ini.hasSection(kConfigurationSection)) {
      return FileResult::failed(FileFailure::Content,
                                "no [" + std::string(kConfigurationSection) + "] section");
    }
    static const auto names = keyNames();
    const auto values = ini.values(kConfigurationSection, names);
    for (std::size_t i = 0; i < kConfigurationKeys.size(); ++i) {
      const ConfigurationKey& k = kConfigurationKeys[i];
      const auto text = values[i] ? valueToBox(file.form, *values[i]) : std::string(k.fallback);
      panel.setBoxText(k.box, text.substr(0, kMaxValueLength));
    }
    if (file.form == TextForm::Utf8) {
      return FileResult::doneWithWarning(
          "read as UTF-8: it has no byte-order mark, but its letters are UTF-8 (a save keeps "
          "it so)");
    }
    return FileResult::done();
  });
}

}  // namespace kwv
