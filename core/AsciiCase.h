#pragma once
// Letter case as the program compares addresses, header and key names: ASCII
// letters folded, every other byte as it is (UTF-8 text never matches by case).
#include <algorithm>
#include <string>
#include <string_view>

constexpr char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool IsAsciiLetter(char c) { return FoldAscii(c) >= 'a' && FoldAscii(c) <= 'z'; }

// A hexadecimal digit's value, either letter case; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldAscii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

constexpr bool EqualsFolded(char a, char b) { return FoldAscii(a) == FoldAscii(b); }

constexpr bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!EqualsFolded(text[i], prefix[i])) return false;
  return true;
}

constexpr bool EqualsFoldedText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithFolded(a, b);
}

// Where pattern first occurs in text at or after from, case folded; npos for
// an empty pattern or none found.
inline size_t FindFolded(std::string_view text, std::string_view pattern, size_t from = 0) {
  if (pattern.empty() || from >= text.size()) return std::string_view::npos;
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
                              pattern.end(), [](char a, char b) { return EqualsFolded(a, b); });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// A folded copy, for the few rules that look for several lower-case patterns in one text.
inline std::string FoldedCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}
