// The INI reader and writer over any file content and any fourteen box
// texts: a load goes through exactly when the file has the section "EEPROM"
// (a refused one leaves every box as it was), never gives more than the
// value limit and leaves the file as it was; and saving the texts into the
// content, then reading them back, gives every text again, whatever the file
// held.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configuration_file.h"
#include "file_text.h"
#include "ini_text.h"
#include "memory_panel.h"

namespace {

// The input is the file content, then the fourteen texts, separated by the
// byte 0x1E; a text never holds CR, LF or NUL here (a save refuses those).
struct Input {
  std::string content;
  std::vector<std::string> texts;
};

Input split(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::string current;
  bool inContent = true;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\x1E') {
      (inContent ? in.content : in.texts.emplace_back()) = current;
      if (!inContent && in.texts.size() == 14) break;
      inContent = false;
      current.clear();
    } else if (inContent || (c != '\r' && c != '\n' && c != '\0')) {
      current += c;
    }
  }
  if (inContent) in.content = current;
  in.texts.resize(14);
  return in;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = split(data, size);
  const std::string section(kwv::kConfigurationSection);

  static const std::string file = "/tmp/kwv-ini-fuzz-" + std::to_string(getpid()) + ".kwv";
  { std::ofstream(file, std::ios::binary) << in.content; }
  kwv::MemoryPanel panel;
  const kwv::MemoryPanel untouched;
  // A load goes through exactly when the text has the section.
  const bool hasSection = kwv::IniText(kwv::decodeFileText(in.content).text).hasSection(section);
  const bool loaded = static_cast<bool>(kwv::loadConfigurationFile(panel, file));
  if (loaded != hasSection) std::abort();
  if (slurp(file) != in.content) std::abort();
  for (const auto& k : kwv::kConfigurationKeys) {
    if (panel.boxText(k.box).size() > kwv::kMaxValueLength) std::abort();
    // A file the load refuses (no section of ours) leaves every box as it was.
    if (!loaded && panel.boxText(k.box) != untouched.boxText(k.box)) std::abort();
  }

  kwv::IniText ini(in.content);
  for (std::size_t i = 0; i < 14; ++i) {
    ini.set(section, kwv::kConfigurationKeys[i].key, kwv::quoteForWriting(in.texts[i]));
  }
  const kwv::IniText saved(ini.bytes());
  for (std::size_t i = 0; i < 14; ++i) {
    const auto back = saved.value(section, kwv::kConfigurationKeys[i].key);
    if (!back || *back != in.texts[i]) std::abort();
  }
  return 0;
}
