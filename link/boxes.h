// The 43 edit boxes of the window: control name, start text and the maximum
// number of characters the operator may type into each.
#pragma once

#include <array>
#include <string_view>

namespace kwv {

struct BoxInfo {
  std::string_view name;
  std::string_view startText;  // ASCII, hence also valid Windows-1250
  int maxLength;
};

// Edit1..Edit43 in the order of their numbers, which is also their tab order.
extern const std::array<BoxInfo, 43> kBoxes;

// The row of a control name, or nullptr for a name that is no edit box.
const BoxInfo* findBox(std::string_view name);

// The port box takes a device path as long as Linux allows one (by-id names
// run to about 90 characters), and a short COM name elsewhere.
#ifdef _WIN32
inline constexpr int kPortBoxMaxLength = 6;
#else
inline constexpr int kPortBoxMaxLength = 4095;
#endif

}  // namespace kwv

namespace kwv {

inline constexpr std::string_view kPortBox = "Edit25";
inline constexpr std::string_view kAddressBox = "Edit26";
inline constexpr std::string_view kNewAddressBox = "Edit30";
inline constexpr std::string_view kInfoBox = "Edit43";

// The boxes of channels T1 to T6 as the window shows them from the top; the
// box numbers do not follow that order.
struct Channel {
  std::string_view nameBox;
  std::string_view correctionBox;
};
inline constexpr std::array<Channel, 6> kChannels = {{
    {"Edit34", "Edit27"},
    {"Edit35", "Edit28"},
    {"Edit37", "Edit29"},
    {"Edit36", "Edit31"},
    {"Edit39", "Edit32"},
    {"Edit38", "Edit33"},
}};

}  // namespace kwv
