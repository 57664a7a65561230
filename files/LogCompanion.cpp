#include "files/LogCompanion.h"

#include "core/PictureTask.h"
#include "files/IndexedLines.h"
#include "platform/FileBytes.h"

std::string CompanionPath(const std::string& logPath) { return SiblingPath(logPath, 'l'); }

void KeepWholeAddress(const std::string& logPath, int index, std::string_view url, size_t fieldSize) {
  if (index <= 0 || url.size() < fieldSize || url.find('\n') != std::string_view::npos) return;
  // A line that cannot be written whole is taken back; the record then keeps
  // its cut address alone.
  AppendIndexedLine(CompanionPath(logPath), index, url);
}

LogCompanion LogCompanion::Load(const std::string& logPath, int maxIndex) {
  LogCompanion companion;
  // No address passes URL_MAX_LENGTH bytes: a longer line is damaged.
  companion.m_urls = LoadIndexedLines(CompanionPath(logPath), URL_MAX_LENGTH, maxIndex);
  return companion;
}

std::string_view LogCompanion::Url(int index, std::string_view field) const {
  const auto it = m_urls.find(index);
  if (it == m_urls.end()) return field;
  const std::string_view whole = it->second;
  if (whole.size() <= field.size() || !whole.starts_with(field)) return field;
  return whole;
}
