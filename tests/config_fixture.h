// The configuration file tests' common ground: a folder of their own and
// the bytes of files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "configuration_file.h"
#include "memory_panel.h"

namespace kwv::test {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

inline void writeBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A path as the UTF-8 file name that the save and load take.
inline std::string name(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

class ConfigTest : public testing::Test {
 protected:
  ConfigTest()
      : dir(fs::temp_directory_path() / ("kwv-config-" + std::to_string(std::random_device()()))) {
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
    EXPECT_TRUE(loadConfigurationFile(loaded, name(path)));
    std::vector<std::string> texts;
    for (const auto& k : kConfigurationKeys) texts.push_back(loaded.boxText(k.box));
    return texts;
  }

  fs::path dir;
  MemoryPanel panel;
};

}  // namespace kwv::test
