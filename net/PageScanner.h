#pragma once
// Finds the pictures of a fetched page: one picture per img tag (its src
// value, or with the modern choice its largest srcset candidate or lazy-load
// address first, or the full-size picture a thumbnail links to), resolved
// against the page's base address, new ones posted
// to the owner as PictureTasks (WM_PICTURE_FOUND, wparam 1). Byte text, fixed
// buffers, single pass.
#include <cstddef>
#include <list>
#include <string_view>
#include <string>
#include <unordered_map>

#include "core/PictureTask.h"
#include "platform/UrlSplitter.h"
#include "platform/WindowMessage.h"

constexpr size_t SCAN_BUFFER_SIZE = 8192;
constexpr size_t SCAN_CARRY_BYTES = 10;
// A tag as long as the body buffer holds is read whole; a longer one is skipped.
constexpr size_t IMG_TAG_BUFFER_SIZE = SCAN_BUFFER_SIZE;
constexpr size_t SCAN_URL_BUFFER_SIZE = URL_BUFFER_SIZE;
constexpr size_t RECENT_PICTURES_MAX = 201;

class PageScanner {
 public:
  explicit PageScanner(WindowHandle owner = nullptr) : m_hWndOwner(owner) {}
  PageScanner(const PageScanner&) = delete;
  PageScanner& operator=(const PageScanner&) = delete;

  WindowHandle m_hWndOwner;
  // Whether srcset and lazy-loading attributes come before the src value.
  bool m_bModernPictures = true;
  // Whether, with the modern choice, an img inside a link ("a") whose href
  // names a picture gives the link's picture (the full size a thumbnail
  // stands for) instead of its own.
  bool m_bLinkedPictures = true;
  char m_szBaseUrl[SCAN_URL_BUFFER_SIZE] = {};
  // The address of the page being scanned: every picture found carries it
  // (its Referer and its folder are drawn from it). ComputeBaseUrl sets it to
  // the address given; a fetch sets it to the one that answered, after any
  // redirection.
  std::string m_strPage;
  // Addresses offered or seen again lately, the least recently seen at the
  // front, where a full list forgets.
  const std::list<std::string>& RecentPictures() const { return m_RecentPictures; }
  void ClearRecentPictures();

  // False (and an empty base) when the address has neither "http://" nor
  // "https://" (any letter case), or does not fit.
  bool ComputeBaseUrl(const char* pageUrl);
  // The body buffer: the carried bytes at its start, then the bytes just read.
  char* Buffer() { return m_szText; }
  // Room left for the next read after carry bytes: 8191 - carry.
  static size_t Room(size_t carry) { return carry < SCAN_BUFFER_SIZE - 1 ? SCAN_BUFFER_SIZE - 1 - carry : 0; }
  // Scans carry + read bytes of Buffer(); returns the new carry, which stays
  // below SCAN_BUFFER_SIZE - 1, so the next read always has room.
  size_t ScanText(size_t carry, size_t read);
  // Starts a new page: nothing carried or read yet, and a tag left
  // unfinished by the previous page forgotten.
  void BeginPage() {
    m_bSkippingTag = false;
    m_strLinkedPicture.clear();
    m_Carry = 0;
    m_Filled = 0;
    m_nOffered = 0;
    m_nSkippedRecent = 0;
  }
  // Of the page begun last: the pictures offered, and those not offered
  // because the recent list knew them (offered earlier, here or on a page
  // before).
  size_t Offered() const { return m_nOffered; }
  size_t SkippedRecent() const { return m_nSkippedRecent; }
  // Copies a piece of the body into the buffer after the carried and already
  // read bytes, as far as the room goes; a full buffer is scanned at once and
  // the rest of the piece goes on after the new carry. False when a scan left
  // no room (never, as ScanText keeps its carry short): the page is not read on.
  bool Feed(const char* data, size_t n);
  // The end of the page: scans what Feed has read since the last full buffer.
  void Finish();
  // Bytes the last scan of a fed page kept at the buffer's start.
  size_t Carried() const { return m_Carry; }
  // One complete img tag, "<" through ">", zero-terminated.
  void ScanImgTag(const char* tag);
  // One complete link start tag, "<a" through ">": the picture it links to,
  // if any, stands for the img tags before the link's end.
  void ScanAnchorTag(std::string_view tag);

 private:
  // The value a tag offers under the rule in force; false when it offers none.
  bool PictureValue(const char* tag, std::string_view& value) const;

  bool FollowsLinks() const { return m_bModernPictures && m_bLinkedPictures; }

  char m_szText[SCAN_BUFFER_SIZE] = {};
  // The picture the open link leads to; empty outside a link or for a link to no picture.
  std::string m_strLinkedPicture;
  bool m_bSkippingTag = false;  // inside an img tag too long for the buffer, looking for its ">"
  size_t m_Carry = 0;   // bytes kept at the buffer's start by the last scan of Feed
  size_t m_Filled = 0;  // bytes fed after the carry, not scanned yet
  size_t m_nOffered = 0;
  size_t m_nSkippedRecent = 0;
  // A list, so that moving an entry to the back and dropping the oldest
  // never allocate or move the strings the index points into.
  std::list<std::string> m_RecentPictures;
  // Each listed address and its entry, so that neither a new address (the
  // common case) nor a repeat takes a walk of the list.
  std::unordered_map<std::string_view, std::list<std::string>::iterator> m_RecentIndex;
};
