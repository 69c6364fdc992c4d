#include "commands.h"

#include <algorithm>

namespace kwv {
namespace {

constexpr auto D = Encoding::Digit;
constexpr auto T = Encoding::Text;
constexpr std::uint32_t kByte2 = 1u << 2;
constexpr std::uint32_t kBytes2And4 = (1u << 2) | (1u << 4);

}  // namespace

// In field row r (base B = 33 + 22 (r - 1)) the first ">" sends the two-digit
// and one-digit box from B (data byte 2 always stays at the fill value), the
// second the 12-character box from B + 4, the third the six-digit box from
// B + 16 with the flag on its third digit.
const std::array<FieldCommand, 21> kFieldCommands = {{
    {23, D, 1, 6, {{{"Edit42", 0, 6}, {}}}, kBytes2And4},
    {20, D, 7, 2, {{{"Edit40", 0, 2}, {}}}, 0},
    {22, T, 9, 24, {{{"Edit41", 0, 24}, {}}}, 0},
    {1, D, 33, 4, {{{"Edit1", 0, 2}, {"Edit2", 3, 1}}}, 0},
    {2, T, 37, 12, {{{"Edit3", 0, 12}, {}}}, 0},
    {3, D, 49, 6, {{{"Edit4", 0, 6}, {}}}, kByte2},
    {4, D, 55, 4, {{{"Edit5", 0, 2}, {"Edit6", 3, 1}}}, 0},
    {5, T, 59, 12, {{{"Edit7", 0, 12}, {}}}, 0},
    {6, D, 71, 6, {{{"Edit8", 0, 6}, {}}}, kByte2},
    {7, D, 77, 4, {{{"Edit9", 0, 2}, {"Edit10", 3, 1}}}, 0},
    {8, T, 81, 12, {{{"Edit11", 0, 12}, {}}}, 0},
    {9, D, 93, 6, {{{"Edit12", 0, 6}, {}}}, kByte2},
    {10, D, 99, 4, {{{"Edit13", 0, 2}, {"Edit14", 3, 1}}}, 0},
    {11, T, 103, 12, {{{"Edit15", 0, 12}, {}}}, 0},
    {12, D, 115, 6, {{{"Edit16", 0, 6}, {}}}, kByte2},
    {13, D, 121, 4, {{{"Edit17", 0, 2}, {"Edit18", 3, 1}}}, 0},
    {14, T, 125, 12, {{{"Edit19", 0, 12}, {}}}, 0},
    {15, D, 137, 6, {{{"Edit20", 0, 6}, {}}}, kByte2},
    {16, D, 143, 4, {{{"Edit21", 0, 2}, {"Edit22", 3, 1}}}, 0},
    {17, T, 147, 12, {{{"Edit23", 0, 12}, {}}}, 0},
    {18, D, 159, 6, {{{"Edit24", 0, 6}, {}}}, kByte2},
}};

const FieldCommand* findFieldCommand(int button) {
  const auto it = std::find_if(kFieldCommands.begin(), kFieldCommands.end(),
                               [button](const FieldCommand& c) { return c.button == button; });
  return it == kFieldCommands.end() ? nullptr : &*it;
}

std::string fieldName(const FieldCommand& c) {
  static constexpr const char* kKinds[] = {"digits", "text", "number"};
  switch (c.button) {
    case 20:
      return "header.digits";
    case 22:
      return "header.text";
    case 23:
      return "header.number";
    default:
      return "row" + std::to_string((c.button - 1) / 3 + 1) + "." + kKinds[(c.button - 1) % 3];
  }
}

}  // namespace kwv
