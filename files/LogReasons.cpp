/*
 * Keeps a reason for each day-file record as one indexed line in a sibling file and reads them
 * back: KeepReason trims and cleans a reason before appending it, Load reads the lines once, and
 * Reason answers from that map.
 */
#include "files/LogReasons.h"

#include "core/LocalFileName.h"
#include "files/IndexedLines.h"
#include "platform/FileBytes.h"

namespace {

// The longest reason a line holds: one of index 1, its tab and line feed beside it.
constexpr size_t kReasonMax = REASON_LINE_MAX - 3;

}  // namespace

std::string ReasonsPath(const std::string& logPath) { return SiblingPath(logPath, 'r'); }

void KeepReason(const std::string& logPath, int index, std::string_view reason) {
  if (index <= 0 || reason.empty() || logPath.empty()) return;
  // The line's room less the index's digits, a tab and a line feed; index 42 leaves
  // REASON_LINE_MAX - 4.
  const size_t room = REASON_LINE_MAX - std::to_string(index).size() - 2;
  std::string kept(reason.substr(0, room + 1));
  CutUtf8(kept, room);
  // Control bytes, tab and line feed among them, become '?' so the reason stays one line after its
  // single tab.
  for (char& c : kept) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  if (!kept.empty()) AppendIndexedLine(ReasonsPath(logPath), index, kept);
}

LogReasons LogReasons::Load(const std::string& logPath, int maxIndex) {
  LogReasons loaded;
  loaded.m_reasons = LoadIndexedLines(ReasonsPath(logPath), kReasonMax, maxIndex);
  return loaded;
}

std::string_view LogReasons::Reason(int index) const {
  const auto it = m_reasons.find(index);
  return it == m_reasons.end() ? std::string_view() : std::string_view(it->second);
}
