#pragma once
// The bridge's reading of a browser selection: the selection's HTML source is
// scanned as text for double-quoted href= or src= values, which are made
// absolute against the page and collected once each. These rules are the
// bridge's own and deliberately not the page scanner's (net/PageScanner):
// the bridge sees only what the user selected. With the modern choice an img
// tag's srcset and lazy-loading attributes come first, read as the page
// scanner reads them (net/ImgTag).
#include <string>
#include <string_view>

#include <unordered_set>
#include <vector>

#include "core/PictureTask.h"
#include "files/HandoffFile.h"

// The widths of the bridge's address buffers, in bytes of UTF-8 text without
// the terminating NUL: what the program takes. A value or an address that
// does not fit is left out whole: a cut address would name another resource.
constexpr size_t LINK_URL_MAX = URL_MAX_LENGTH;
constexpr size_t PICTURE_URL_MAX = URL_MAX_LENGTH;
// The widest numeric character reference ("&#" six digits ";") that is decoded.
constexpr size_t NUMERIC_REFERENCE_MAX = 9;

// The position of a lower-case pattern in text without regard to ASCII case;
// npos when either is empty or the pattern is not there.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from = 0);

// The page's address as the scans resolve against: the scheme ("https://"
// when the browser's protocol is "https:", else "http://"), the host name and
// the port when the page names one, then the path without its last segment
// when that names a page (.htm, .asp, .jsp, .php, .shtml or .xml in it,
// letter case as written).
std::string PageBase(std::string_view hostname, std::string_view pathname, std::string_view protocol = {},
                     std::string_view port = {});

// A value as an absolute address against base: one beginning with an http or
// https address as it stands, "//host/path" with the base's scheme, "/path"
// with the base's scheme, host and port, anything else after the base and a
// "/". (Values of other schemes are left out before they come here.)
std::string Resolve(std::string_view value, std::string_view base);

// Replaces the four named references, then the first numeric one and its
// identical copies. A byte 128..255 that a reference names is the Latin-1
// character, written as UTF-8 so that the line stays valid text.
void DecodeUrlEntities(std::string& url);

// The distinct addresses of one grab, in the order found, at most
// HANDOFF_LINES_MAX of them: one more than that is not taken, and the scans
// stop there (the grab is then refused whole).
class CollectedUrls {
 public:
  CollectedUrls();
  // False when the address is new but the list is full.
  bool Add(std::string url);
  const std::vector<std::string>& List() const { return m_urls; }
  bool Empty() const { return m_urls.empty(); }
  bool Overflowed() const { return m_bOverflowed; }

 private:
  // The addresses are kept once: the set holds their positions in the list.
  struct HashAt {
    const std::vector<std::string>* urls;
    size_t operator()(size_t i) const { return std::hash<std::string>{}((*urls)[i]); }
  };
  struct EqualAt {
    const std::vector<std::string>* urls;
    bool operator()(size_t a, size_t b) const { return (*urls)[a] == (*urls)[b]; }
  };
  std::vector<std::string> m_urls;
  std::unordered_set<size_t, HashAt, EqualAt> m_seen;
  bool m_bOverflowed = false;
};

// The links of the selection (every double-quoted href= value).
void ScanLinks(std::string_view text, std::string_view base, CollectedUrls& out);
// The pictures of the selection: for each "<img", the first double-quoted src=
// value after it; with modern, the tag's largest srcset candidate or its
// lazy-loading address before that (a "data:" src value then gives nothing),
// and with linked before those the picture of a link the tag lies in
// (LinkedPictureValue, as the page scanner takes it).
void ScanPictures(std::string_view text, std::string_view base, CollectedUrls& out, bool modern = false,
                  bool linked = false);
