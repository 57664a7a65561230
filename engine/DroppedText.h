#pragma once
// What a text dropped on the drop window asks for: a picture to download, a
// page to search, or nothing. Image-search result links of Google and Baidu
// are decoded to the picture they point to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WindowMessage.h"

struct DroppedLink {
  enum Kind { NOTHING, PICTURE, PAGE };
  Kind kind = NOTHING;
  // The New Download dialog is to open with the address filled in, for the
  // user to confirm; the announced numbers are then not used.
  bool confirm = false;
  std::string url;  // at most 2047 characters: it fits a task's address field
  int16_t width = 0;
  int16_t height = 0;
  int16_t sizeKB = 0;
};

// showWin: "Show the window when draging". modern: today's picture formats
// count as pictures too (IsPictureUrl). Text with control characters (NUL,
// line breaks), an address longer than a task's address field and text that is
// no http or https address give NOTHING: an address is never cut. A Google
// result link's picture address is percent-decoded when it comes encoded as a
// whole (from an https search page).
DroppedLink DecodeDroppedText(std::string_view text, bool showWin, bool modern);

// Hands an unconfirmed link to the main window: a picture as a new task with
// WM_PICTURE_FOUND (wparam 0, no keyword filter), a page appended to
// g_PageQueue with WM_PAGE_QUEUE (0, 0). False when nothing was handed over.
bool PostDroppedLink(const DroppedLink& link, WindowHandle mainWindow);

// What a drag offers, as far as the drop window cares.
struct DragOffer {
  std::optional<std::string> plainText;  // text/plain
  std::optional<std::string> uriList;    // text/uri-list
};

// The text a drop would hand over: text/plain, or where only a URI list is
// offered its first entry. None when the drag carries neither, or when its
// URI list names local files only (a file manager's drag).
std::optional<std::string> TextOfDrag(const DragOffer& offer);
