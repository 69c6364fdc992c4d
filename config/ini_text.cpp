#include "ini_text.h"

#include <algorithm>
#include <cstring>

namespace kwv {
namespace {

// What is dropped around names and values: blank, tab, the other ASCII
// white-space characters and ^Z.
bool isDropped(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isDropped(s.front())) s.remove_prefix(1);
  while (!s.empty() && isDropped(s.back())) s.remove_suffix(1);
  return s;
}

// A NUL byte ends a section name, a key or a value.
std::string_view untilNul(std::string_view s) { return s.substr(0, s.find('\0')); }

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

// Calls `visit` with each line in turn until it returns false. Nothing is
// copied, so a file of any size is walked in constant memory; the next CR and
// LF are each found once by memchr, so a long text is walked at memory speed.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
  const auto find = [text](char c, std::size_t from) {
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : text.size();
  };
  std::size_t nextCr = find('\r', 0);
  std::size_t nextLf = find('\n', 0);
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (nextCr < pos) nextCr = find('\r', pos);
    if (nextLf < pos) nextLf = find('\n', pos);
    const std::size_t eol = std::min(nextCr, nextLf);
    Line line{pos, eol, eol};
    if (eol < text.size()) {
      const bool crlf = eol == nextCr && eol + 1 < text.size() && nextLf == eol + 1;
      line.next = crlf ? eol + 2 : eol + 1;
    }
    if (!visit(line, text.substr(line.begin, line.end - line.begin))) return;
    pos = line.next;
  }
}

enum class LineKind { Blank, Comment, Section, Key };

struct ParsedLine {
  LineKind kind;
  std::string_view name;                  // the section's or the key's
  std::optional<std::string_view> value;  // a key line without "=" has none
};

ParsedLine parse(std::string_view line) {
  const auto content = trimmed(line);
  if (content.empty()) return {LineKind::Blank, {}, {}};
  if (content.front() == ';') return {LineKind::Comment, {}, {}};
  // A header's name runs to the last "]" of the line; a line without one
  // is no header.
  if (const auto close = content.rfind(']');
      content.front() == '[' && close != std::string_view::npos) {
    return {LineKind::Section, trimmed(untilNul(content.substr(1, close - 1))), {}};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {LineKind::Key, trimmed(untilNul(content)), {}};
  return {LineKind::Key, trimmed(untilNul(line.substr(0, eq))),
          trimmed(untilNul(line.substr(eq + 1)))};
}

// Walks the lines of the first section of a name, its header included:
// `visit` gets each with its parsed form and may end the walk by returning
// false. True when the section is there.
template <typename Visit>
bool walkSection(std::string_view text, std::string_view section, Visit&& visit) {
  bool found = false;
  bool inside = false;
  forEachLine(text, [&](const Line& line, std::string_view content) {
    const auto parsed = parse(content);
    if (parsed.kind == LineKind::Section) {
      if (inside) return false;  // the first section of the name ends here
      inside = found = sameName(parsed.name, section);
      if (inside) return visit(line, parsed);
      return true;
    }
    return !inside || visit(line, parsed);
  });
  return found;
}

// Where a key stands, or would go, in the first section of a name.
struct Place {
  bool sectionFound = false;
  std::optional<Line> keyLine;
  Line lastLine{};  // the section's last line that is not blank
};

Place locate(std::string_view text, std::string_view section, std::string_view key) {
  Place place;
  place.sectionFound = walkSection(text, section, [&](const Line& line, const ParsedLine& p) {
    if (p.kind != LineKind::Blank) place.lastLine = line;
    if (p.kind == LineKind::Key && !place.keyLine && sameName(p.name, key)) place.keyLine = line;
    return true;
  });
  return place;
}

// The line end the text already uses; CR LF for a text that has none yet.
std::string lineEndOf(std::string_view text) {
  const auto eol = text.find_first_of("\r\n");
  if (eol == std::string_view::npos) return "\r\n";
  return text.compare(eol, 2, "\r\n") == 0 ? "\r\n" : std::string(1, text[eol]);
}

std::string unquoted(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

}  // namespace

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
  const std::string_view k[] = {key};
  return values(section, k).front();
}

bool IniText::hasSection(std::string_view section) const {
  return walkSection(bytes_, section, [](const Line&, const ParsedLine&) { return false; });
}

std::vector<std::optional<std::string>> IniText::values(
    std::string_view section, std::span<const std::string_view> keys) const {
  std::vector<std::optional<std::string>> found(keys.size());
  std::vector<bool> seen(keys.size());
  walkSection(bytes_, section, [&](const Line&, const ParsedLine& p) {
    if (p.kind != LineKind::Key) return true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (seen[i] || !sameName(p.name, keys[i])) continue;
      // The first line of a key decides, a line without a value too.
      seen[i] = true;
      if (p.value) found[i] = unquoted(*p.value);
    }
    return true;
  });
  return found;
}

void IniText::set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string eol = lineEndOf(bytes_);
  const Place place = locate(bytes_, section, key);

  if (place.keyLine) {
    // The line keeps what stands before the key and the key's spelling.
    const Line& l = *place.keyLine;
    const auto name = parse(std::string_view(bytes_).substr(l.begin, l.end - l.begin)).name;
    const auto keyEnd = static_cast<std::size_t>(name.data() - bytes_.data()) + name.size();
    bytes_.replace(keyEnd, l.end - keyEnd, "=" + std::string(value));
    return;
  }

  std::string entry = std::string(key) + "=" + std::string(value) + eol;
  if (!place.sectionFound) {
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') bytes_ += eol;
    bytes_ += "[" + std::string(section) + "]" + eol + entry;
    return;
  }
  const Line& last = place.lastLine;
  if (last.next == last.end) entry.insert(0, eol);  // the section's last line ends the text
  bytes_.insert(last.next, entry);
}

std::string quoteForWriting(std::string_view value) {
  const bool blankAtEnd = !value.empty() && (isDropped(value.front()) || isDropped(value.back()));
  const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
  if (!blankAtEnd && !enclosed) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

}  // namespace kwv
