// The text forms a configuration file comes in: 8-bit text (Windows-1250),
// UTF-8 after its byte-order mark, UTF-8 without it (as editors write it
// today), or UTF-16 in either byte order with its mark. A file keeps its
// form when it is saved.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

enum class TextForm { EightBit, Utf8Mark, Utf8, Utf16Le, Utf16Be };

struct FileText {
  TextForm form = TextForm::EightBit;
  // The text without its mark: the bytes as they stand for 8-bit text and
  // UTF-8, UTF-8 for UTF-16.
  std::string text;
  // Whether encoding the text again gives the file's bytes back; not so for
  // UTF-16 with an odd byte or an unpaired surrogate.
  bool exact = true;
};

std::string encodeFileText(TextForm form, std::string_view text);

// A file without a mark is read as UTF-8 when its bytes are all valid
// UTF-8, at least one character takes more than one byte, and every
// character is one that Windows-1250 holds; otherwise as Windows-1250. Real
// Windows-1250 text passes that test only where one of the letters Â, Ă, Ä
// or Ĺ is followed by a byte 0x80 to 0xBF that, read so, makes a letter of
// Windows-1250: rare in any language the code page is for.
FileText decodeFileText(std::string_view bytes);
// A value of the text as a box text (Windows-1250; a character the code page
// lacks becomes "?"), and a box text as a value of the text.
std::string valueToBox(TextForm form, std::string_view value);
std::string boxToValue(TextForm form, std::string_view box);

}  // namespace kwv
