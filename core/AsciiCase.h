#pragma once
// Letter case as the program compares addresses and header names: ASCII
// letters folded, every other byte as it is (UTF-8 text never matches by case).
#include <string_view>

constexpr char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsFolded(char a, char b) { return FoldAscii(a) == FoldAscii(b); }

constexpr bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!EqualsFolded(text[i], prefix[i])) return false;
  return true;
}
