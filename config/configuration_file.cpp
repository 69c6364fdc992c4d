#include "configuration_file.h"

#include "file_io.h"
#include "ini_text.h"

namespace kwv {

bool saveConfigurationFile(const Panel& panel, const std::string& path) {
  const auto target = followLinks(path);
  std::string existing;
  if (pathExists(target)) {
    const auto bytes = readRegularFile(target);
    if (!bytes) return false;  // what cannot be read cannot be kept
    existing = *bytes;
  }
  IniText ini(std::move(existing));
  for (const ConfigurationKey& k : kConfigurationKeys) {
    const auto text = panel.boxText(k.box);
    if (text.find_first_of("\r\n") != std::string::npos) return false;  // would make new lines
    ini.set(kConfigurationSection, k.key, quoteForWriting(text));
  }
  return replaceFile(target, ini.bytes());
}

bool loadConfigurationFile(Panel& panel, const std::string& path) {
  auto bytes = readRegularFile(followLinks(path));
  if (!bytes) return false;
  const IniText ini(*bytes);
  for (const ConfigurationKey& k : kConfigurationKeys) {
    panel.setBoxText(k.box,
                     ini.value(kConfigurationSection, k.key).value_or(std::string(k.fallback)));
  }
  return true;
}

void SaveConfiguration(Panel& panel) {
  const auto path = panel.chooseFile(FileDialog::Save);
  if (!path) return;
  panel.setStatus(saveConfigurationFile(panel, *path) ? status::kSaved : status::kNotSaved);
}

void LoadConfiguration(Panel& panel) {
  const auto path = panel.chooseFile(FileDialog::Open);
  if (!path) return;
  panel.setStatus(loadConfigurationFile(panel, *path) ? status::kLoaded : status::kNotLoaded);
}

}  // namespace kwv
