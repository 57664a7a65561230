#pragma once
// The text files kept beside a day log (its companion of whole addresses, its
// reasons): one line per record, the record's index in decimal, a tab, the
// value's bytes, a line feed.
#include <string>
#include <string_view>
#include <unordered_map>

// Appends the line of record `index` to the file at path, creating it when
// missing. The caller holds the day file's lock, which keeps the lines whole
// and in step with the records. Nothing is kept when the file cannot be
// opened or the line cannot be written whole.
void AppendIndexedLine(const std::string& path, int index, std::string_view value);

// The values of the file at path by their index; empty when the file is
// missing or cannot be read. Only whole lines of the form index (1..maxIndex,
// digits alone), tab, a value of 1..valueMax bytes count; a later line for the
// same index wins. A longer line is damaged: it is read no further than it
// takes to know that, and is passed over whole, as is a last line without its
// line feed. Memory stays within maxIndex values of valueMax bytes whatever
// the file holds.
std::unordered_map<int, std::string> LoadIndexedLines(const std::string& path, size_t valueMax, int maxIndex);
