#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/AsciiCase.h"
#include "platform/FileBytes.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool HasEnclosingQuotes(std::string_view v) { return v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back(); }

std::string_view Unquote(std::string_view v) { return HasEnclosingQuotes(v) ? v.substr(1, v.size() - 2) : v; }

// The value as written to the file, so that reading it gives it back unchanged.
std::string EncodeValue(std::string_view v) {
  const bool needsQuotes = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) || HasEnclosingQuotes(v));
  if (!needsQuotes) return std::string(v);
  std::string out;
  out.reserve(v.size() + 2);
  out += '"';
  out += v;
  out += '"';
  return out;
}

enum class LineKind { Other, Section, Key };

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // end of its content (before CR LF or LF)
  size_t next = 0;   // first byte of the following line
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key's value, trimmed, quotes still on
  bool blank = false;
};

Line ParseLine(std::string_view text, size_t pos) {
  Line line;
  line.begin = pos;
  const size_t lf = text.find('\n', pos);
  line.next = lf == std::string_view::npos ? text.size() : lf + 1;
  line.end = lf == std::string_view::npos ? text.size() : lf;
  if (line.end > pos && text[line.end - 1] == '\r') --line.end;

  const std::string_view content = Trim(text.substr(pos, line.end - pos));
  line.blank = content.empty();
  if (content.empty() || content.front() == ';' || content.front() == '#') return line;
  if (content.front() == '[') {
    const size_t close = content.find(']');
    if (close == std::string_view::npos) return line;
    line.kind = LineKind::Section;
    line.name = Trim(content.substr(1, close - 1));
    return line;
  }
  const size_t eq = content.find('=');
  if (eq == std::string_view::npos) return line;
  line.name = Trim(content.substr(0, eq));
  if (line.name.empty()) return line;
  line.kind = LineKind::Key;
  line.value = Trim(content.substr(eq + 1));
  return line;
}

size_t FirstLineStart(std::string_view text) { return text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0; }

template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (size_t pos = FirstLineStart(text); pos < text.size();) {
    const Line line = ParseLine(text, pos);
    if (!visit(line)) return;
    pos = line.next;
  }
}

bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool ValidName(std::string_view name) {
  return !name.empty() && !IsBlank(name.front()) && !IsBlank(name.back()) && !HasLineBreakOrNul(name);
}

// What ends the text's last line when it lacks a line end (it may end in a bare CR).
std::string_view MissingLineEnd(const std::string& text) {
  if (text.empty() || text.back() == '\n') return {};
  return text.back() == '\r' ? std::string_view("\n") : kLineEnd;
}

}  // namespace

ProfileFile ProfileFile::Load(const std::string& path) {
  std::string text;
  ReadWholeFile(path, text);
  return ProfileFile(std::move(text));
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
  std::optional<std::string> found;
  bool inSection = false;
  ForEachLine(m_text, [&](const Line& line) {
    if (line.kind == LineKind::Section) {
      inSection = EqualsFoldedText(line.name, section);
    } else if (line.kind == LineKind::Key && inSection && EqualsFoldedText(line.name, key)) {
      found = std::string(Unquote(line.value));
      return false;
    }
    return true;
  });
  return found;
}

uint32_t ProfileFile::GetInt(std::string_view section, std::string_view key, uint32_t defaultValue) const {
  const std::optional<std::string> value = Find(section, key);
  if (!value || value->empty()) return defaultValue;
  uint64_t n = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(n);
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                   size_t bufferSize) const {
  if (bufferSize == 0) return {};
  std::string value = Find(section, key).value_or(std::string(defaultValue));
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

bool ProfileFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidName(section) || section.find(']') != std::string_view::npos) return false;
  if (!ValidName(key) || key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
      key.front() == '#')
    return false;
  if (HasLineBreakOrNul(value)) return false;

  const std::string encoded = EncodeValue(value);
  const std::string_view text = m_text;

  bool inSection = false;
  bool inFirstSection = false;
  bool sectionSeen = false;
  bool hasLines = false;
  bool lastLineBlank = false;
  size_t insertAt = 0;  // after the last key (or the header) of the first matching section
  std::optional<Line> keyLine;
  ForEachLine(text, [&](const Line& line) {
    hasLines = true;
    lastLineBlank = line.blank;
    if (line.kind == LineKind::Section) {
      inSection = EqualsFoldedText(line.name, section);
      inFirstSection = inSection && !sectionSeen;
      if (inFirstSection) {
        sectionSeen = true;
        insertAt = line.next;
      }
    } else if (line.kind == LineKind::Key && inSection) {
      if (EqualsFoldedText(line.name, key)) {
        keyLine = line;
        return false;
      }
      if (inFirstSection) insertAt = line.next;
    }
    return true;
  });

  if (keyLine) {
    std::string replacement(keyLine->name);
    replacement += '=';
    replacement += encoded;
    replacement += kLineEnd;
    m_text.replace(keyLine->begin, keyLine->next - keyLine->begin, replacement);
    return true;
  }

  std::string keyText(key);
  keyText += '=';
  keyText += encoded;
  keyText += kLineEnd;

  if (sectionSeen) {
    // The line before the insertion point may be the file's last, without a line end.
    std::string insertion;
    if (insertAt == m_text.size()) insertion = MissingLineEnd(m_text);
    insertion += keyText;
    m_text.insert(insertAt, insertion);
    return true;
  }

  if (hasLines) {
    m_text += MissingLineEnd(m_text);
    if (!lastLineBlank) m_text += kLineEnd;
  }
  m_text += '[';
  m_text += section;
  m_text += ']';
  m_text += kLineEnd;
  m_text += keyText;
  return true;
}

bool ProfileFile::Save(const std::string& path) const { return WriteFileAtomically(path, m_text); }

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  ProfileFile file;
  if (!file.Set(section, key, value)) {
    errno = EINVAL;
    return false;
  }
  // Every read-modify-write of the file holds this lock. The file is replaced
  // by a rename, so a writer that waited through another's replacement locks
  // the new file instead (and waits again while the other keeps writing: a
  // writer gives up only on a failure).
  const int lock = OpenLockedAsNamed(path, O_RDONLY | O_CREAT, 0666);
  if (lock < 0) return false;
  // Read under the lock, so that a key another process has just written is kept.
  std::string text;
  bool ok = ReadAllBytes(lock, text);
  if (ok) {
    file = ProfileFile(std::move(text));
    file.Set(section, key, value);
    ok = file.Save(path);
  }
  KeepingErrno([&] { close(lock); });
  return ok;
}
