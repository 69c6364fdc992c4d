#include "configuration_file.h"

#include "file_io.h"
#include "ini_text.h"

namespace kwv {

FileResult saveConfigurationFile(const Panel& panel, const std::string& path) {
  const auto target = followLinks(path);
  std::string existing;
  if (pathExists(target)) {
    const auto bytes = readRegularFile(target);
    if (!bytes) return {false, "the file cannot be read, so its other content cannot be kept"};
    existing = *bytes;
  }
  IniText ini(std::move(existing));
  for (const ConfigurationKey& k : kConfigurationKeys) {
    const auto text = panel.boxText(k.box);
    if (text.find_first_of("\r\n") != std::string::npos) {
      return {false, "a box holds a line break, which the file cannot keep"};
    }
    ini.set(kConfigurationSection, k.key, quoteForWriting(text));
  }
  if (!replaceFile(target, ini.bytes())) return {false, "the file cannot be written"};
  return {true, {}};
}

FileResult loadConfigurationFile(Panel& panel, const std::string& path) {
  auto bytes = readRegularFile(followLinks(path));
  if (!bytes) return {false, "the file cannot be read"};
  const IniText ini(*bytes);
  for (const ConfigurationKey& k : kConfigurationKeys) {
    panel.setBoxText(k.box,
                     ini.value(kConfigurationSection, k.key).value_or(std::string(k.fallback)));
  }
  return {true, {}};
}

void SaveConfiguration(Panel& panel) {
  const auto path = panel.chooseFile(FileDialog::Save);
  if (!path) return;
  panel.setStatus(saveConfigurationFile(panel, *path).ok ? status::kSaved : status::kNotSaved);
}

void LoadConfiguration(Panel& panel) {
  const auto path = panel.chooseFile(FileDialog::Open);
  if (!path) return;
  panel.setStatus(loadConfigurationFile(panel, *path).ok ? status::kLoaded : status::kNotLoaded);
}

}  // namespace kwv
