#include "file_text.h"

#include "cp1250.h"
#include "utf8.h"

namespace kwv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// UTF-16 code units to UTF-8; `exact` turns false at a unit that does not
// make a character (an unpaired surrogate, an odd last byte), which is
// read as U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian, bool& exact) {
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  out.reserve(bytes.size());
  exact = bytes.size() % 2 == 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t ch = unit(i);
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
      ch = 0xFFFD;
      exact = false;
    }
    utf8::append(out, ch);
  }
  return out;
}

std::string utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&](char32_t unit) {
    const auto hi = static_cast<char>(unit >> 8);
    const auto lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto read = utf8::read(text, pos);
    if (!read) pos = start + 1;  // a malformed byte: U+FFFD
    const char32_t ch = read.value_or(0xFFFD);
    if (ch >= 0x10000) {
      put(0xD800 + ((ch - 0x10000) >> 10));
      put(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      put(ch);
    }
  }
  return out;
}

bool readsAsUtf8(std::string_view bytes) {
  bool multiByte = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const auto ch = utf8::read(bytes, pos);
    if (!ch || !cp1250::fromUnicode(*ch)) return false;
    multiByte |= pos - start > 1;
  }
  return multiByte;
}

}  // namespace

FileText decodeFileText(std::string_view bytes) {
  FileText f;
  if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) {
    f.form = bytes.starts_with(kUtf16LeMark) ? TextForm::Utf16Le : TextForm::Utf16Be;
    f.text = utf16ToUtf8(bytes.substr(2), f.form == TextForm::Utf16Be, f.exact);
  } else if (bytes.starts_with(kUtf8Mark)) {
    f.form = TextForm::Utf8Mark;
    f.text = bytes.substr(kUtf8Mark.size());
  } else {
    f.form = readsAsUtf8(bytes) ? TextForm::Utf8 : TextForm::EightBit;
    f.text = bytes;
  }
  return f;
}

std::string encodeFileText(TextForm form, std::string_view text) {
  switch (form) {
    case TextForm::Utf8Mark:
      return std::string(kUtf8Mark) + std::string(text);
    case TextForm::Utf16Le:
      return std::string(kUtf16LeMark) + utf8ToUtf16(text, false);
    case TextForm::Utf16Be:
      return std::string(kUtf16BeMark) + utf8ToUtf16(text, true);
    case TextForm::Utf8:
    case TextForm::EightBit:
      break;
  }
  return std::string(text);
}

// Every form but 8-bit text holds its values in UTF-8.
std::string valueToBox(TextForm form, std::string_view value) {
  return form == TextForm::EightBit ? std::string(value) : cp1250::fromUtf8Lossy(value);
}

std::string boxToValue(TextForm form, std::string_view box) {
  return form == TextForm::EightBit ? std::string(box) : cp1250::toUtf8(box);
}

}  // namespace kwv
