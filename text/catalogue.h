// A gettext message catalogue (.mo) read from its bytes: the Polish
// catalogue that the programs carry built in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kwv {

class MessageCatalogue {
 public:
  // The bytes must outlive the catalogue. A damaged catalogue finds nothing.
  explicit MessageCatalogue(std::span<const unsigned char> bytes);

  // The translation of a message, or nullptr where the catalogue has none.
  const char* find(std::string_view original) const;

  // How many messages it holds, its header not counted.
  std::uint32_t size() const { return count_ > 0 ? count_ - 1 : 0; }

 private:
  // The string at an entry of a table: its length and where it starts, or
  // nothing when the entry points outside the bytes.
  std::string_view at(std::uint32_t table, std::uint32_t index) const;
  std::uint32_t word(std::size_t offset) const;

  std::span<const unsigned char> bytes_;
  bool swapped_ = false;
  std::uint32_t count_ = 0;
  std::uint32_t originals_ = 0;
  std::uint32_t translations_ = 0;
};

// The Polish catalogue built into the program.
const MessageCatalogue& polishCatalogue();

}  // namespace kwv
