#pragma once
// What the browser bridge and the program agree on for a hand-off: the two
// kinds of list (the file's extension, WM_HANDOFF's wparam) and the range of
// hand-off numbers (the file's name, WM_HANDOFF's lparam).
#include <cstdint>

constexpr int HANDOFF_LINKS = 0;     // ".wdd": the addresses of the links in the selection
constexpr int HANDOFF_PICTURES = 1;  // ".pdd": the addresses of the pictures in the selection
constexpr int HANDOFF_NUMBER_MAX = 32767;

// A kind and number the receiver acts on; anything else is ignored.
constexpr bool IsValidHandoff(int64_t kind, int64_t number) {
  return (kind == HANDOFF_LINKS || kind == HANDOFF_PICTURES) && number >= 0 && number <= HANDOFF_NUMBER_MAX;
}
