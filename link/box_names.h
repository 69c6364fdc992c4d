// The boxes by the names a technician reads off the window: "row2.text"
// rather than Edit7. Both forms are taken wherever a box is set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwv {

// A kind of box: one box, or the same box of field rows 1 to 6 or of
// channels T1 to T6 (the name pattern then holds "R" or "N").
struct BoxGroup {
  std::string_view pattern;             // "port", "rowR.text", "tN.name"
  std::vector<std::string_view> boxes;  // Edit numbers, in row or channel order
  const char* holds;                    // in English, for the catalogue
  int fieldChars;                       // characters its field takes; 0 for a number, -1 for none
};

const std::vector<BoxGroup>& boxGroups();

struct NamedBox {
  std::string name;      // "row2.text"
  std::string_view box;  // "Edit7"
  int fieldChars;
};

// Every named box, expanded: row1.pair .. row6.number, t1.name .. t6.correction.
const std::vector<NamedBox>& namedBoxes();

// The box a name or an Edit number stands for, or nothing.
const NamedBox* findNamedBox(std::string_view nameOrEdit);

// The name of an edit box ("Edit7" gives "row2.text").
std::string_view nameOfBox(std::string_view box);

// The map as a text table for --help.
std::string boxTable();

}  // namespace kwv
