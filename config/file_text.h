// The text forms a configuration file comes in: 8-bit text (Windows-1250),
// UTF-8 after its byte-order mark, or UTF-16 in either byte order with its
// mark. A file keeps its form when it is saved.
#pragma once

#include <string>
#include <string_view>

namespace kwv {

enum class TextForm { EightBit, Utf8Mark, Utf16Le, Utf16Be };

struct FileText {
  TextForm form = TextForm::EightBit;
  // The text without its mark: the bytes as they stand for 8-bit text and
  // UTF-8, UTF-8 for UTF-16.
  std::string text;
  // Whether encoding the text again gives the file's bytes back; not so for
  // UTF-16 with an odd byte or an unpaired surrogate.
  bool exact = true;
};

FileText decodeFileText(std::string_view bytes);
std::string encodeFileText(TextForm form, std::string_view text);

// Whether 8-bit text holds bytes above ASCII that all read as UTF-8: a file
// most likely written in UTF-8 without its mark, which is still read as
// Windows-1250 (as the Windows functions read it).
bool looksLikeUtf8(const FileText& file);

// A value of the text as a box text (Windows-1250; a character the code page
// lacks becomes "?"), and a box text as a value of the text.
std::string valueToBox(TextForm form, std::string_view value);
std::string boxToValue(TextForm form, std::string_view box);

}  // namespace kwv
