/*
 * Ties readable names to the window's Edit boxes, all from one table of groups. That table is
 * expanded into a list with one name a box, which the lookups search, while the printed table
 * shows the groups unexpanded. Both are made on first use and last until the program ends, so
 * pointers and views into them stay valid.
 */
#include "box_names.h"

#include <algorithm>

namespace kwv {

const std::vector<BoxGroup>& boxGroups() {
  // A box's place in its group is its number, so the order counts: Edit37 stands third and is
  // t3.name.
  static const std::vector<BoxGroup> groups = {
      {"port", {"Edit25"}, "serial port name", -1},
      {"address", {"Edit26"}, "device address", 0},
      {"header.number", {"Edit42"}, "six-digit field", 6},
      {"header.digits", {"Edit40"}, "two-digit field", 2},
      {"header.text", {"Edit41"}, "24-character text", 24},
      {"rowR.pair",
       {"Edit1", "Edit5", "Edit9", "Edit13", "Edit17", "Edit21"},
       "field row R: two-digit box",
       2},
      {"rowR.single",
       {"Edit2", "Edit6", "Edit10", "Edit14", "Edit18", "Edit22"},
       "field row R: one-digit box",
       1},
      {"rowR.text",
       {"Edit3", "Edit7", "Edit11", "Edit15", "Edit19", "Edit23"},
       "field row R: 12-character text",
       12},
      {"rowR.number",
       {"Edit4", "Edit8", "Edit12", "Edit16", "Edit20", "Edit24"},
       "field row R: six-digit box",
       6},
      {"new-address", {"Edit30"}, "new device address", 0},
      {"info", {"Edit43"}, "info text", 24},
      {"tN.name",
       {"Edit34", "Edit35", "Edit37", "Edit36", "Edit39", "Edit38"},
       "name of channel TN",
       12},
      {"tN.correction",
       {"Edit27", "Edit28", "Edit29", "Edit31", "Edit32", "Edit33"},
       "correction of TN, in tenths",
       0},
  };
  return groups;
}

const std::vector<NamedBox>& namedBoxes() {
  static const std::vector<NamedBox> all = [] {
    std::vector<NamedBox> boxes;
    for (const BoxGroup& g : boxGroups()) {
      for (std::size_t i = 0; i < g.boxes.size(); ++i) {
        std::string name(g.pattern);
        if (g.boxes.size() > 1) {
          // Only the capital R or N is the placeholder: the second box of rowR.number becomes
          // row2.number. A pattern for several boxes must hold one, or replace throws.
          const auto at = name.find_first_of("RN");
          name.replace(at, 1, std::to_string(i + 1));
        }
        boxes.push_back({std::move(name), g.boxes[i], g.fieldChars});
      }
    }
    return boxes;
  }();
  return all;
}

const NamedBox* findNamedBox(std::string_view nameOrEdit) {
  const auto& all = namedBoxes();
  const auto it = std::find_if(all.begin(), all.end(), [&](const NamedBox& b) {
    return b.name == nameOrEdit || b.box == nameOrEdit;
  });
  return it == all.end() ? nullptr : &*it;
}

// For an unknown box the result is the caller's own text and lives no longer than that.
std::string_view nameOfBox(std::string_view box) {
  const NamedBox* b = findNamedBox(box);
  return b ? std::string_view(b->name) : box;
}

std::string boxTable() {
  // Pads but never cuts: the longest list of boxes, 41 characters, still has one blank after it in
  // its column of 42.
  const auto pad = [](std::string s, std::size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
  };
  std::string out = "  " + pad("NAME", 15) + pad("BOX", 42) + pad("HOLDS", 31) + "FIELD\n";
  for (const BoxGroup& g : boxGroups()) {
    std::string boxes;
    for (const auto b : g.boxes) boxes += (boxes.empty() ? "" : " ") + std::string(b);
    const std::string field = g.fieldChars < 0    ? "-"
                              : g.fieldChars == 0 ? "number"
                                                  : std::to_string(g.fieldChars);
    out += "  " + pad(std::string(g.pattern), 15) + pad(boxes, 42) + pad(std::string(g.holds), 31) +
           field + "\n";
  }
  return out;
}

}  // namespace kwv
