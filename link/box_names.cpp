/*
 * Keeps one list of box groups, each a name pattern with the Edit numbers it covers, and derives
 * the rest from it. boxGroups fills the list on first use, with field widths from charsSent;
 * namedBoxes expands the patterns into one entry per box, and findNamedBox and nameOfBox search
 * that expansion. boxTable prints the groups unexpanded. Both lists are static and stay unchanged
 * once built, so callers may keep pointers and views into them.
 */
#include "box_names.h"

#include <algorithm>

#include "boxes.h"
#include "commands.h"
#include "messages.h"

namespace kwv {

namespace {

// The same box of each field row, or of each channel, in order.
template <typename Rows, typename Pick>
std::vector<std::string_view> eachOf(const Rows& rows, Pick pick) {
  std::vector<std::string_view> boxes;
  for (const auto& row : rows) boxes.push_back(pick(row));
  return boxes;
}

// The width of the first box stands for the whole group, so `boxes` must not be empty and its
// members must share one field width. It is read before the vector is moved from.
BoxGroup group(std::string_view pattern, std::vector<std::string_view> boxes, const char* holds) {
  const int chars = charsSent(boxes.front());
  return {pattern, std::move(boxes), holds, chars};
}

}  // namespace

const std::vector<BoxGroup>& boxGroups() {
  static const std::vector<BoxGroup> groups = {
      group("port", {kPortBox}, N_("serial port name")),
      group("address", {kAddressBox}, N_("device address")),
      group("header.number", {kHeaderNumber.box}, N_("six-digit field")),
      group("header.digits", {kHeaderDigits.box}, N_("two-digit field")),
      group("header.text", {kHeaderText.box}, N_("24-character text")),
      group("rowR.pair", eachOf(kFieldRows, [](const FieldRow& r) { return r.pair.box; }),
            N_("field row R: two-digit box")),
      group("rowR.single", eachOf(kFieldRows, [](const FieldRow& r) { return r.single; }),
            N_("field row R: one-digit box")),
      group("rowR.text", eachOf(kFieldRows, [](const FieldRow& r) { return r.text.box; }),
            N_("field row R: 12-character text")),
      group("rowR.number", eachOf(kFieldRows, [](const FieldRow& r) { return r.number.box; }),
            N_("field row R: six-digit box")),
      group("new-address", {kNewAddressBox}, N_("new device address")),
      group("info", {kInfoBox}, N_("info text")),
      group("tN.name", eachOf(kChannels, [](const Channel& c) { return c.nameBox; }),
            N_("name of channel TN")),
      group("tN.correction", eachOf(kChannels, [](const Channel& c) { return c.correctionBox; }),
            N_("correction of TN, in tenths")),
  };
  return groups;
}

const std::vector<NamedBox>& namedBoxes() {
  static const std::vector<NamedBox> all = [] {
    std::vector<NamedBox> boxes;
    for (const BoxGroup& g : boxGroups()) {
      for (std::size_t i = 0; i < g.boxes.size(); ++i) {
        std::string name(g.pattern);
        // A lone box keeps its pattern as its name. With several, the first capital R or N becomes
        // the index counted from one: "tN.name" at i = 2 gives "t3.name". A pattern for several
        // boxes must hold one of the two letters, or replace throws.
        if (g.boxes.size() > 1) {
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

std::string_view nameOfBox(std::string_view box) {
  const NamedBox* b = findNamedBox(box);
  // An unknown box comes back as the caller's own view, valid only as long as the text behind that
  // argument.
  return b ? std::string_view(b->name) : box;
}

std::string boxTable() {
  // Padded by characters, not bytes: a translation has letters of two bytes.
  const auto pad = [](std::string s, std::size_t width) {
    // A byte of the form 10xxxxxx continues a UTF-8 character and is not counted.
    const auto chars = static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (chars < width) s.append(width - chars, ' ');
    return s;
  };
  // "Edit1,5,9,13,17,21" for Edit1, Edit5 ... Edit21, so that the table
  // fits a terminal of 80 columns.
  std::string out =
      "  " + pad(tr("NAME"), 15) + pad(tr("BOX"), 22) + pad(tr("HOLDS"), 31) + tr("FIELD") + "\n";
  for (const BoxGroup& g : boxGroups()) {
    std::string boxes;
    for (const auto b : g.boxes) {
      // Only the first box keeps its "Edit": the channel names give "Edit34,35,37,36,39,38", 21
      // characters in a column of 22.
      boxes += boxes.empty() ? std::string(b)
                             : "," + std::string(b.substr(b.find_first_of("0123456789")));
    }
    const std::string field = g.fieldChars < 0    ? "-"
                              : g.fieldChars == 0 ? std::string(tr("number"))
                                                  : std::to_string(g.fieldChars);
    out += "  " + pad(std::string(g.pattern), 15) + pad(boxes, 22) + pad(tr(g.holds), 31) + field +
           "\n";
  }
  return out;
}

}  // namespace kwv
