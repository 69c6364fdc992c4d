/*
 * Builds the Polish texts about boxes and sends. boxLabel takes a box's caption or, where that is
 * empty, its place in the layout; sentOtherwiseWords joins that name with the typed and the sent
 * value. statusLine puts such details behind a status text.
 */
#include "window_words.h"

#include "boxes.h"
#include "cp1250.h"

namespace kwv {
namespace {

// The place of a box no label names, by its group.
std::string unlabelledBox(std::string_view box) {
  for (std::size_t r = 0; r < kFieldRows.size(); ++r) {
    const FieldRow& row = kFieldRows[r];
    const std::string prefix = "Wiersz " + std::to_string(r + 1) + ": ";
    if (box == row.pair.box) return prefix + "dwie cyfry";
    if (box == row.single) return prefix + "jedna cyfra";
    if (box == row.text.box) return prefix + "tekst";
    if (box == row.number.box) return prefix + "sześć cyfr";
  }
  if (box == kHeaderNumber.box) return "Nagłówek: sześć cyfr";
  if (box == kHeaderDigits.box) return "Nagłówek: dwie cyfry";
  if (box == kHeaderText.box) return "Nagłówek: tekst";
  for (std::size_t t = 0; t < kChannels.size(); ++t) {
    if (box == kChannels[t].nameBox) return "Nazwa T" + std::to_string(t + 1);
  }
  if (box == kInfoBox) return "Info";
  // A box in no known group is named by its own identifier, so the label still says which one is
  // meant.
  return std::string(box);
}

std::string quoted(std::string_view boxText) { return "„" + cp1250::toUtf8(boxText) + "”"; }

}  // namespace

std::string boxLabel(std::string_view box) {
  std::string caption(boxCaption(box));
  if (caption.empty()) return unlabelledBox(box);
  // The empty caption has returned above, so back() has a character to look at.
  if (caption.back() == ':') caption.pop_back();
  return caption;
}

std::string sentValue(const SentOtherwise& sent) {
  return sent.why == SentOtherwise::Why::Cut ? cp1250::toUtf8(sent.sent)
                                             : std::to_string(sent.value);
}

std::string sentOtherwiseWords(const SentOtherwise& sent) {
  using Why = SentOtherwise::Why;
  // A value that did not fit a byte is shown bare, as a number; other typed text is quoted.
  const std::string typed =
      sent.why == Why::NotInByte ? cp1250::toUtf8(sent.typed) : quoted(sent.typed);
  const std::string value = sent.why == Why::Cut ? quoted(sent.sent) : sentValue(sent);
  return boxLabel(sent.box) + " " + typed + " wysłano jako " + value;
}

StatusLine statusLine(std::string_view status, StatusTone tone, std::string_view subject,
                      const std::vector<std::string>& details) {
  StatusLine line{std::string(status), tone};
  if (!subject.empty()) line.text += " — " + std::string(subject);
  std::string joined;
  for (const std::string& d : details) {
    // Empty details are skipped and the separator depends on what is already joined: "", "a", "",
    // "b" gives "a; b".
    if (!d.empty()) joined += (joined.empty() ? "" : "; ") + d;
  }
  // Returns before the dash and "uwaga: " are added, so a warning without details ends cleanly
  // after its status or subject.
  if (joined.empty()) return line;
  line.text += " — ";
  if (tone == StatusTone::Warning) line.text += "uwaga: ";
  line.text += joined;
  return line;
}

}  // namespace kwv
