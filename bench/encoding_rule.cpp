// How the rule for files without a byte-order mark (config/file_text.cpp)
// judges real words: each word of the lists given (UTF-8, one a line) is
// put as a value into a configuration file, once in Windows-1250 and once
// in UTF-8, and the file is judged as a load judges it. Prints, per list,
// how many words each way are misjudged.
//
//   encoding_rule NAME FILE [NAME FILE ...]
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "cp1250.h"
#include "file_text.h"

namespace {

struct Count {
  long words = 0;        // words with a letter beyond ASCII
  long cp1250Words = 0;  // of them, words that Windows-1250 holds
  long cp1250AsUtf8 = 0;
  long utf8AsCp1250 = 0;
  std::string firstCp1250AsUtf8;
  std::string firstUtf8AsCp1250;
};

kwv::TextForm judged(const std::string& value) {
  return kwv::decodeFileText("[EEPROM]\r\nTemperatura1=" + value + "\r\n").form;
}

Count measure(std::istream& in) {
  Count c;
  for (std::string word; std::getline(in, word);) {
    if (std::none_of(word.begin(), word.end(), [](char ch) { return (ch & 0x80) != 0; })) {
      continue;
    }
    ++c.words;
    if (judged(word) != kwv::TextForm::Utf8) {
      if (++c.utf8AsCp1250 == 1) c.firstUtf8AsCp1250 = word;
    }
    const auto bytes = kwv::cp1250::fromUtf8(word);
    if (!bytes) continue;
    ++c.cp1250Words;
    if (judged(*bytes) != kwv::TextForm::EightBit) {
      if (++c.cp1250AsUtf8 == 1) c.firstCp1250AsUtf8 = word;
    }
  }
  return c;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: encoding_rule NAME FILE [NAME FILE ...]\n";
    return 2;
  }
  std::cout << "list\twords\tin Windows-1250\tWindows-1250 read as UTF-8\tUTF-8 read as "
               "Windows-1250\tfirst of each\n";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
      std::cerr << "encoding_rule: cannot read " << argv[i + 1] << '\n';
      return 1;
    }
    const Count c = measure(in);
    std::cout << argv[i] << '\t' << c.words << '\t' << c.cp1250Words << '\t' << c.cp1250AsUtf8
              << '\t' << c.utf8AsCp1250 << '\t' << c.firstCp1250AsUtf8 << " / "
              << c.firstUtf8AsCp1250 << '\n';
  }
  return 0;
}
