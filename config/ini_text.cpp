#include "ini_text.h"

#include <vector>

namespace kwv {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// One line of the text: [begin, end) without its line end, [end, next) the
// line end itself (CR LF, LF, CR or nothing at the end of the text).
struct Line {
  std::size_t begin, end, next;
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto eol = text.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) {
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    const auto next = text.compare(eol, 2, "\r\n") == 0 ? eol + 2 : eol + 1;
    lines.push_back({pos, eol, next});
    pos = next;
  }
  return lines;
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
  LineKind kind;
  std::string_view name;  // the section's or the key's
  std::string_view value;
  std::size_t keyBegin = 0;  // offset of the key within the line
};

ParsedLine parse(std::string_view line) {
  const auto content = trimBlanks(line);
  if (content.empty()) return {LineKind::Blank, {}, {}};
  if (content.front() == ';') return {LineKind::Comment, {}, {}};
  if (content.front() == '[') {
    auto name = content.substr(1);
    name = name.substr(0, name.find(']'));
    return {LineKind::Section, trimBlanks(name), {}};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {LineKind::Other, {}, {}};
  const auto key = trimBlanks(line.substr(0, eq));
  return {LineKind::Key, key, trimBlanks(line.substr(eq + 1)),
          static_cast<std::size_t>(key.data() - line.data())};
}

// Where a key stands, or would go, in the first section of a name.
struct Place {
  bool sectionFound = false;
  std::optional<std::size_t> keyLine;  // index into the lines
  std::size_t lastLine = 0;            // the section's last line that is not blank
};

Place locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
  Place place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parsed = parse(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (parsed.kind == LineKind::Section) {
      if (place.sectionFound) break;  // the first section of the name ends here
      place.sectionFound = sameName(parsed.name, section);
      place.lastLine = i;
      continue;
    }
    if (!place.sectionFound) continue;
    if (parsed.kind != LineKind::Blank) place.lastLine = i;
    if (parsed.kind == LineKind::Key && !place.keyLine && sameName(parsed.name, key)) {
      place.keyLine = i;
    }
  }
  return place;
}

// The line end the text already uses; CR LF for a text that has none yet.
std::string_view lineEndOf(std::string_view text, const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    if (l.next > l.end) return text.substr(l.end, l.next - l.end);
  }
  return "\r\n";
}

}  // namespace

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
  const std::string_view text = bytes_;
  const auto lines = splitLines(text);
  const Place place = locate(text, lines, section, key);
  if (!place.keyLine) return std::nullopt;
  const Line& l = lines[*place.keyLine];
  auto v = parse(text.substr(l.begin, l.end - l.begin)).value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v.substr(0, kMaxValueLength));
}

void IniText::set(std::string_view section, std::string_view key, std::string_view value) {
  const auto lines = splitLines(bytes_);
  const auto eol = std::string(lineEndOf(bytes_, lines));
  const Place place = locate(bytes_, lines, section, key);

  if (place.keyLine) {
    const Line& l = lines[*place.keyLine];
    const auto line = std::string_view(bytes_).substr(l.begin, l.end - l.begin);
    const auto parsed = parse(line);
    std::string rewritten(line.substr(0, parsed.keyBegin + parsed.name.size()));
    rewritten += '=';
    rewritten += value;
    bytes_.replace(l.begin, l.end - l.begin, rewritten);
    return;
  }

  std::string entry = std::string(key) + "=" + std::string(value) + eol;
  if (!place.sectionFound) {
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') bytes_ += eol;
    bytes_ += "[" + std::string(section) + "]" + eol + entry;
    return;
  }
  const Line& last = lines[place.lastLine];
  if (last.next == last.end) entry.insert(0, eol);  // the section's last line ends the text
  bytes_.insert(last.next, entry);
}

std::string quoteForWriting(std::string_view value) {
  const bool blankAtEnd = !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
  const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
  if (!blankAtEnd && !enclosed) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

}  // namespace kwv
