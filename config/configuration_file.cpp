#include "configuration_file.h"

#include <exception>
#include <new>

#include "cp1250.h"
#include "file_io.h"
#include "file_os.h"
#include "file_text.h"
#include "ini_text.h"
#include "messages.h"

namespace kwv {
namespace {

// Runs a save or load so that no failure leaves it: whatever is thrown
// (a file too big to hold among them) becomes a failed result.
template <typename Action>
FileResult guarded(Action&& action) {
  try {
    return action();
  } catch (const std::bad_alloc&) {
    return FileResult::failed(FileFailure::System, tr("not enough memory"));
  } catch (const std::exception& e) {
    return FileResult::failed(FileFailure::System, e.what());
  }
}

std::array<std::string_view, kConfigurationKeys.size()> keyNames() {
  std::array<std::string_view, kConfigurationKeys.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kConfigurationKeys[i].key;
  return names;
}

// A file whose bytes a load would read otherwise than they were written
// (Windows-1250 text that passes for UTF-8, a UTF-8 file that would pass
// for Windows-1250 once a box's text is written into it) is not saved: no
// byte is added and no file's encoding changed behind the user's back, and
// the failure names the first box that would come back changed, and how.
FileResult readsBackOtherwise(const Panel& panel, const std::string& bytes) {
  const FileText file = decodeFileText(bytes);
  static const auto names = keyNames();
  const auto values = IniText(file.text).values(kConfigurationSection, names);
  for (std::size_t i = 0; i < kConfigurationKeys.size(); ++i) {
    const ConfigurationKey& k = kConfigurationKeys[i];
    const std::string box = panel.boxText(k.box).substr(0, kMaxValueLength);
    const std::string back =
        values[i] ? valueToBox(file.form, *values[i]).substr(0, kMaxValueLength) : std::string();
    if (back == box) continue;
    const std::string typed = cp1250::toUtf8(box), read = cp1250::toUtf8(back);
    return FileResult::failed(
        FileFailure::Content,
        file.form == TextForm::EightBit
            ? tr("the text of %1$s, \"%2$s\", would read back from the file as \"%3$s\" (read as "
                 "Windows-1250), so nothing was saved",
                 {k.key, typed, read})
            : tr("the text of %1$s, \"%2$s\", would read back from the file as \"%3$s\" (read as "
                 "UTF-8), so nothing was saved",
                 {k.key, typed, read}));
  }
  return FileResult::done();
}

// The fourteen values of a file's bytes as box texts; nothing for a key
// the file lacks.
std::vector<std::optional<std::string>> boxValues(const std::string& bytes) {
  const FileText file = decodeFileText(bytes);
  static const auto names = keyNames();
  auto values = IniText(file.text).values(kConfigurationSection, names);
  for (auto& v : values) {
    if (v) v = valueToBox(file.form, *v).substr(0, kMaxValueLength);
  }
  return values;
}

}  // namespace

FileContent configurationFileContent(const std::string& path) {
  std::string bytes;
  if (!readRegularFile(pathFromUtf8(path), bytes)) return std::nullopt;
  return bytes;
}

std::vector<OverwrittenKey> overwrittenSince(const Panel& panel, const FileContent& then,
                                             const FileContent& now) {
  std::vector<OverwrittenKey> keys;
  if (!now || then == now) return keys;
  const auto before = boxValues(then.value_or(std::string()));
  const auto after = boxValues(*now);
  for (std::size_t i = 0; i < kConfigurationKeys.size(); ++i) {
    const ConfigurationKey& k = kConfigurationKeys[i];
    const std::string ours = panel.boxText(k.box).substr(0, kMaxValueLength);
    if (after[i] != before[i] && after[i] != ours) {
      keys.push_back({k.key, after[i].value_or(std::string()), ours});
    }
  }
  return keys;
}

FileResult saveConfigurationFile(const Panel& panel, const std::string& path, HeldFile* held,
                                 const FileContent* expected, FileContent* written) {
  return guarded([&]() -> FileResult {
    const auto target = pathFromUtf8(path);
    // The file is read, merged and replaced under the lock of saves: no
    // other save of this tool comes between the read and the write.
    HeldFile own;
    if (!held || !held->holds(target)) {
      held = &own;
      // Where it cannot be taken for another reason, the read says why.
      if (auto taken = own.take(target); taken.error.kind == FileFailure::InUse) return taken;
    }
    std::string current;
    const auto read = readRegularFile(target, current, held);
    // A file another program holds may be fine: that it is held is the
    // whole reason; and a folder or a device has no content to keep.
    if (read.error.kind == FileFailure::InUse || read.error.kind == FileFailure::NotAFile) {
      return read;
    }
    if (!read && read.error.kind != FileFailure::Missing) {
      return FileResult::failed(
          read.error.kind, tr("%s, so its other content could not be kept", {read.error.message}));
    }
    FileContent old;
    if (read) old = std::move(current);
    if (expected && *expected != old) {
      return FileResult::failed(FileFailure::Changed, changedWhileSaving());
    }

    const FileText file = decodeFileText(old.value_or(std::string()));
    if (!file.exact) {
      return FileResult::failed(FileFailure::Content,
                                tr("its UTF-16 text is broken, so it could not be kept"));
    }
    IniText ini(file.text);
    for (const ConfigurationKey& k : kConfigurationKeys) {
      const auto text = panel.boxText(k.box);
      if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return FileResult::failed(
            FileFailure::Content,
            tr("a box holds a line break or a NUL, which the file cannot keep"));
      }
      ini.set(kConfigurationSection, k.key, quoteForWriting(boxToValue(file.form, text)));
    }
    const std::string bytes = encodeFileText(file.form, ini.bytes());
    if (auto misread = readsBackOtherwise(panel, bytes); !misread) return misread;
    if (written) *written = bytes;
    if (old && bytes == *old) return FileResult::done();  // already as it would be written
    auto result = writeFile(target, bytes, old, held);
    if (!result && written) written->reset();
    return result;
  });
}

FileResult loadConfigurationFile(Panel& panel, const std::string& path, const HeldFile* held,
                                 FileContent* read) {
  return guarded([&]() -> FileResult {
    std::string bytes;
    if (auto result = readRegularFile(pathFromUtf8(path), bytes, held); !result) return result;
    if (read) *read = bytes;
    const FileText file = decodeFileText(bytes);
    const IniText ini(file.text);
    if (!ini.hasSection(kConfigurationSection)) {
      return FileResult::failed(FileFailure::Content,
                                tr("no [%s] section", {kConfigurationSection}));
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
          tr("read as UTF-8: it has no byte-order mark, but its letters are UTF-8 (a save keeps "
             "it so)"));
    }
    return FileResult::done();
  });
}

}  // namespace kwv
