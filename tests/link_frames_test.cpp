// What each button puts on the wire, built without a port.
#include <gtest/gtest.h>

#include <set>

#include "boxes.h"
#include "commands.h"
#include "device_link.h"
#include "frame_cases.h"
#include "memory_panel.h"
#include "window_layout.h"

namespace kwv {
namespace {

using test::hex;

// Building an Auto Test frame draws new digits, so for that button a second call on the same link
// gives a different string.
std::string frameOf(DeviceLink& link, int button) {
  const auto frame = link.buildFrame(button);
  return hex(std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

// The data bytes of a frame as hex.
std::string dataOf(DeviceLink& link, int button) {
  const auto frame = link.buildFrame(button);
  // The header and the checksum are cut off by their sizes. A 13-byte Auto Test frame, for
  // example, leaves 3 data bytes between 8 of header and 2 of checksum.
  return hex(std::vector<std::uint8_t>(frame.begin() + kHeaderSize, frame.end() - kChecksumSize));
}

TEST(Frames, EveryButtonWithTheStartTexts) {
  for (const auto& [button, expected] : test::startTextFrames()) {
    // A new panel and link for each button keep the expected frames independent of the order in
    // the table, as a link remembers how far its Auto Test digits have run.
    MemoryPanel panel;
    DeviceLink link(panel);
    EXPECT_EQ(frameOf(link, button), expected) << buttonName(button);
  }
}

TEST(Frames, FieldCommandsCoverTheDataAreaWithoutOverlap) {
  // Rows of the command table must tile positions 1 to 164, each once.
  std::set<int> positions;
  for (const auto& c : kFieldCommands) {
    for (int i = 0; i < c.dataLength; ++i) {
      // insert reports false in `second` when the position is already taken, which is how an
      // overlap between two commands shows up.
      EXPECT_TRUE(positions.insert(c.startOffset + i).second) << "position " << c.startOffset + i;
    }
    for (const auto& s : c.sources) {
      // An entry without a box name has no box to look up.
      if (s.box.empty()) continue;
      ASSERT_NE(findBox(s.box), nullptr);
      // The limit on typing and the number of characters the command takes are kept in two tables;
      // this holds them equal.
      EXPECT_EQ(findBox(s.box)->maxLength, s.maxChars) << s.box;
    }
  }
  // The positions are distinct integers, so 164 of them with 1 as the lowest and 164 as the
  // highest leave no gap.
  EXPECT_EQ(positions.size(), 164u);
  EXPECT_EQ(*positions.begin(), 1);
  EXPECT_EQ(*positions.rbegin(), 164);
}

// Boxes that a case does not list keep the panel's start texts.
struct DataCase {
  int button;
  std::vector<std::pair<const char*, const char*>> boxes;
  const char* data;
};

TEST(Frames, BoxTextsBecomeDataBytes) {
  // Some digit fields carry a flag, 0x20, on top of the digit: in the Edit42 rows the third and
  // fifth bytes turn 9 into 0x29 and the fill 0x0A into 0x2A. In the row with Edit1 and Edit2,
  // "1234" gives 01 02, the third byte stays fill, and "56" gives only its first digit, in the
  // fourth byte.
  const DataCase cases[] = {
      {3, {{"Edit4", "12"}}, "01 02 2A 0A 0A 0A"},  // flag on a fill value
      {23, {{"Edit42", ""}}, "0A 0A 2A 0A 2A 0A"},
      {23, {{"Edit42", "5"}}, "05 0A 2A 0A 2A 0A"},
      {23, {{"Edit42", "999999"}}, "09 09 29 09 29 09"},
      {20, {{"Edit40", "7"}}, "07 0A"},
      {20, {{"Edit40", "A-"}}, "01 0D"},
      {1, {{"Edit1", ""}, {"Edit2", ""}}, "0A 0A 0A 0A"},
      {1, {{"Edit1", "1234"}, {"Edit2", "56"}}, "01 02 0A 05"},  // cut at K
      {2, {{"Edit3", ""}}, "20 20 20 20 20 20 20 20 20 20 20 20"},
      {2, {{"Edit3", "\xA3\xF3\x64\x9F"}}, "A3 F3 64 9F 20 20 20 20 20 20 20 20"},  // Łódź
      {2, {{"Edit3", "ABCDEFGHIJKLMNOP"}}, "41 42 43 44 45 46 47 48 49 4A 4B 4C"},
      {17, {{"Edit23", "\x0A\x0D\x11\x13"}}, "0A 0D 11 13 20 20 20 20 20 20 20 20"},
  };
  for (const auto& c : cases) {
    MemoryPanel panel;
    for (const auto& [box, text] : c.boxes) panel.setBoxText(box, text);
    DeviceLink link(panel);
    EXPECT_EQ(dataOf(link, c.button), c.data) << buttonName(c.button);
  }
}

TEST(Frames, AddressByteComesFromTheAddressBox) {
  // Empty and unreadable texts both give address 1, while numbers keep their low eight bits, so
  // "256" gives 0.
  const std::pair<const char*, std::uint8_t> cases[] = {{"", 0x01},   {"0", 0x00},   {"255", 0xFF},
                                                        {"-1", 0xFF}, {"256", 0x00}, {"abc", 0x01}};
  for (const auto& [text, address] : cases) {
    MemoryPanel panel;
    panel.setBoxText(kAddressBox, text);
    DeviceLink link(panel);
    for (const int button : {2, 19, 21}) {
      const auto frame = link.buildFrame(button);
      EXPECT_EQ(frame[0], address) << '"' << text << "\" SpeedButton" << button;
      // The checksum covers everything before its own two bytes, address included, and is stored
      // high byte first.
      EXPECT_EQ(checksum(frame.first(frame.size() - 2)),
                frame[frame.size() - 2] << 8 | frame.back());
    }
  }
}

TEST(AutoTest, DrawsTheSameDigitsInEveryRun) {
  MemoryPanel panel;
  DeviceLink link(panel);
  const char* digits[] = {"06 00 02", "00 06 07", "05 05 08", "06 04 08", "01 09 02"};
  // All five draws use one link, since the sequence moves on with each frame built.
  for (const char* d : digits) EXPECT_EQ(dataOf(link, kAutoTestButton), d);

  MemoryPanel addressed;
  addressed.setBoxText(kAddressBox, "1");
  // The first link has already drawn five times, yet this one starts again at 06 00 02: the
  // position in the sequence belongs to the link and is not shared. The address changes only the
  // first byte and the checksum.
  DeviceLink again(addressed);
  EXPECT_EQ(frameOf(again, kAutoTestButton), "01 02 00 03 00 00 00 18 06 00 02 00 27");
  EXPECT_EQ(frameOf(again, kAutoTestButton), "01 02 00 03 00 00 00 18 00 06 07 00 2C");
}

TEST(ConfigurationFrame, AllBoxesEmpty) {
  MemoryPanel panel;
  // These boxes and the channel boxes are cleared by hand because a new panel comes with start
  // texts.
  for (const auto* box : {"Edit26", "Edit30", "Edit43"}) panel.setBoxText(box, "");
  for (const auto& ch : kChannels) {
    panel.setBoxText(ch.nameBox, "");
    panel.setBoxText(ch.correctionBox, "");
  }
  DeviceLink link(panel);
  // Six channel names of 12 characters each.
  const std::string blanks72 = std::string(72, ' ');
  // Length 0x67 is 103 data bytes: 1 for the new address, 72 of names, 6 corrections and 24 of
  // text. Empty addresses read as 1, empty corrections as 0. The checksum adds up as 96 blanks of
  // 32, which is 3072, plus 1 + 6 + 103 + 1 for the other bytes and 1 to start with: 3184, or
  // 0x0C70.
  EXPECT_EQ(frameOf(link, kConfigurationButton),
            "01 06 00 67 00 00 00 00 01" + test::asciiHex(blanks72) + " 00 00 00 00 00 00" +
                test::asciiHex(std::string(24, ' ')) + " 0C 70");
}

// Name n starts at 9 + 12 * (n - 1), the corrections at 81 and the long text at 87. The box
// numbers do not follow the channels: Edit37 names T3 and Edit36 names T4, so a loop over box
// numbers would swap them.
TEST(ConfigurationFrame, NumbersWrapNamesAreCutAndKeepChannelOrder) {
  MemoryPanel panel;
  panel.setBoxText("Edit27", "-5");                  // T1 correction
  panel.setBoxText("Edit28", "300");                 // T2
  panel.setBoxText("Edit29", "abc");                 // T3
  panel.setBoxText("Edit31", "4");                   // T4
  panel.setBoxText("Edit30", "256");                 // new address
  panel.setBoxText("Edit35", "ABCDEFGHIJKLMN");      // T2, 14 characters
  panel.setBoxText("Edit37", "Trzy");                // T3
  panel.setBoxText("Edit36", "Kocio\xB3");           // T4 "Kocioł"
  panel.setBoxText("Edit43", std::string(40, 'x'));  // longer than a load can leave it
  DeviceLink link(panel);
  const auto f = link.buildFrame(kConfigurationButton);
  const auto text = [&](std::size_t from, std::size_t n) {
    return std::string(f.begin() + from, f.begin() + from + n);
  };
  EXPECT_EQ(f[8], 0x00);
  EXPECT_EQ(text(9, 12), "Temperatura1");
  EXPECT_EQ(text(21, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(text(33, 12), "Trzy        ");
  EXPECT_EQ(text(45, 12), "Kocio\xB3      ");
  EXPECT_EQ(text(57, 12), "Temperatura5");
  // -5 wraps to FB and 300 to 2C, "abc" falls back to 0 rather than 1, and the last two are start
  // values.
  EXPECT_EQ(hex({f.begin() + 81, f.begin() + 87}), "FB 2C 00 04 00 00");
  EXPECT_EQ(text(87, 24), std::string(24, 'x'));
  // 8 of header, 103 of data and 2 of checksum.
  EXPECT_EQ(f.size(), 113u);
}

}  // namespace
}  // namespace kwv
