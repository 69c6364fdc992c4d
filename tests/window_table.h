// Reads tests/window_table.txt, the operator window written out by hand:
// one control a line, "name | kind | left top width height | max | text".
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kwv::test {

struct TableControl {
  std::string name;
  std::string kind;  // edit, button, picture, label, status
  int left = 0, top = 0, width = 0, height = 0;
  int maxLength = 0;  // edit boxes only
  std::string text;   // start text or caption
};

// The fields of a table's line, separated by "|" with a blank on either
// side (a field may be empty).
inline std::vector<std::string> tableFields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t from = 0;;) {
    const auto bar = line.find('|', from);
    std::string field = line.substr(from, bar == std::string::npos ? bar : bar - from);
    if (from > 0 && field.starts_with(' ')) field.erase(0, 1);
    if (bar != std::string::npos && field.ends_with(' ')) field.pop_back();
    fields.push_back(field);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return fields;
}

// The controls of the table at `path`; empty when it cannot be read.
inline std::vector<TableControl> readWindowTable(const std::string& path) {
  std::vector<TableControl> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = tableFields(line);
    if (fields.size() != 5) return {};
    TableControl c;
    c.name = fields[0];
    c.kind = fields[1];
    std::istringstream place(fields[2]);
    place >> c.left >> c.top >> c.width >> c.height;
    c.maxLength = fields[3] == "-" ? 0 : std::stoi(fields[3]);
    c.text = fields[4];
    rows.push_back(c);
  }
  return rows;
}

// A case of tests/number_hints.txt: a number box's text and the tooltip
// that says what goes out instead (empty: it goes out as typed).
struct NumberHint {
  std::string box, text, hint;
};

// The cases of the table at `path`; empty when it cannot be read.
inline std::vector<NumberHint> readNumberHints(const std::string& path) {
  std::vector<NumberHint> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields = tableFields(line);
    if (fields.size() != 3) return {};
    rows.push_back({fields[0], fields[1], fields[2]});
  }
  return rows;
}

}  // namespace kwv::test
