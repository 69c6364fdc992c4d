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

// What a byte is in Windows-1250 text: a letter (small or capital) or not.
enum class Kind1250 { Other, Small, Capital };

Kind1250 kind1250(unsigned char b) {
  if ((b >= 'a' && b <= 'z') || b == 0x9A || b == 0x9C || b == 0x9D || b == 0x9E || b == 0x9F ||
      b == 0xB3 || b == 0xB9 || b == 0xBA || b == 0xBE || b == 0xBF || b == 0xDF ||
      (b >= 0xE0 && b <= 0xFE && b != 0xF7)) {
    return Kind1250::Small;  // a-z š ś ť ž ź ł ą ş ľ ż ß à..ţ but ÷
  }
  if ((b >= 'A' && b <= 'Z') || b == 0x8A || b == 0x8C || b == 0x8D || b == 0x8E || b == 0x8F ||
      b == 0xA3 || b == 0xA5 || b == 0xAA || b == 0xAF || b == 0xBC ||
      (b >= 0xC0 && b <= 0xDE && b != 0xD7)) {
    return Kind1250::Capital;  // A-Z Š Ś Ť Ž Ź Ł Ą Ş Ż Ľ À..Ţ but ×
  }
  return Kind1250::Other;
}

// Two letters of Windows-1250 that no language of the code page writes
// side by side: Romanian Ă, Â or Î before a letter of the West Slavic
// languages (all but Ş and ş, which Romanian has), and Slovak Ä or Ĺ
// before a letter that only Polish has (Ś, Ź, Ł, Ą, Ż).
bool noLanguageWrites(unsigned char lead, unsigned char next) {
  if (lead == 0xC3 || lead == 0xC2 || lead == 0xCE) {
    return kind1250(next) != Kind1250::Other && next != 0xAA && next != 0xBA;
  }
  if (lead == 0xC4 || lead == 0xC5) {
    return next == 0x8C || next == 0x8F || next == 0xA3 || next == 0xA5 || next == 0xAF ||
           next == 0x9C || next == 0x9F || next == 0xB3 || next == 0xB9 || next == 0xBF;
  }
  return false;
}

// The letters beyond Windows-1250 that a UTF-8 file of its languages
// holds: Romanian ș and ț with the comma below (Windows-1250 has them with
// the cedilla). Any other character beyond the code page (à, say, whose
// bytes are Windows-1250 "Ă ") makes a file Windows-1250.
bool romanianComma(char32_t ch) { return ch >= 0x218 && ch <= 0x21B; }

// The rule (README, "Configuration files"): read as UTF-8 when every byte
// is UTF-8, some character takes more than one byte, each such character
// is one Windows-1250 holds or Romanian ș or ț, and one of them cannot be
// Windows-1250 text: read so, a byte of it after the first is no letter
// ("ą", C4 85, reads "Ä…"), or its first byte, a capital, follows a small
// letter ("Kraków" reads "KrakĂłw"). Words that are letters both ways
// ("č", C4 8D, reads "ÄŤ", as in the Slovak "DEVÄŤ") prove nothing: a file
// of only those is Windows-1250.
bool readsAsUtf8(std::string_view bytes) {
  bool proven = false;
  Kind1250 before = Kind1250::Other;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const auto ch = utf8::read(bytes, pos);
    if (!ch) return false;
    if (pos - start > 1) {
      if (!cp1250::fromUnicode(*ch) && !romanianComma(*ch)) return false;
      const auto lead = static_cast<unsigned char>(bytes[start]);
      const auto next = static_cast<unsigned char>(bytes[start + 1]);
      const Kind1250 second = kind1250(next);
      proven |= before == Kind1250::Small ||
                (before == Kind1250::Capital && second == Kind1250::Small) ||
                noLanguageWrites(lead, next);
      for (std::size_t i = start + 1; i < pos; ++i) {
        proven |= kind1250(static_cast<unsigned char>(bytes[i])) == Kind1250::Other;
      }
    }
    before = kind1250(static_cast<unsigned char>(bytes[pos - 1]));
  }
  return proven;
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
