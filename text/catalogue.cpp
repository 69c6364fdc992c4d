#include "catalogue.h"

namespace kwv {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;
constexpr std::size_t kHeaderBytes = 28;

}  // namespace

MessageCatalogue::MessageCatalogue(std::span<const unsigned char> bytes) : bytes_(bytes) {
  if (bytes_.size() < kHeaderBytes) return;
  const std::uint32_t magic = word(0);
  if (magic != kMagic && magic != kSwappedMagic) return;
  swapped_ = magic == kSwappedMagic;
  if (word(4) >> 16 != 0) return;  // a major revision this reader does not know
  const std::uint32_t count = word(8);
  originals_ = word(12);
  translations_ = word(16);
  // Both tables of count entries of two words each lie inside the bytes.
  const auto fits = [&](std::uint64_t table) {
    return table + std::uint64_t{count} * 8 <= bytes_.size();
  };
  if (fits(originals_) && fits(translations_)) count_ = count;
}

std::uint32_t MessageCatalogue::word(std::size_t offset) const {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t b = bytes_[offset + static_cast<std::size_t>(swapped_ ? 3 - i : i)];
    w |= b << (8 * i);
  }
  return w;
}

std::string_view MessageCatalogue::at(std::uint32_t table, std::uint32_t index) const {
  const std::size_t entry = table + std::size_t{index} * 8;
  const std::uint64_t length = word(entry);
  const std::uint64_t offset = word(entry + 4);
  // Each string is followed by a NUL, which makes it a C string.
  if (offset + length >= bytes_.size() || bytes_[offset + length] != 0) return {};
  return {reinterpret_cast<const char*>(bytes_.data() + offset), static_cast<std::size_t>(length)};
}

const char* MessageCatalogue::find(std::string_view original) const {
  // The originals are sorted by their bytes: a binary search.
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::string_view here = at(originals_, middle);
    const int order = here.compare(original);
    if (order == 0) {
      const std::string_view translation = at(translations_, middle);
      return translation.empty() ? nullptr : translation.data();
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

}  // namespace kwv
