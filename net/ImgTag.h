#pragma once
// What an img tag offers beyond its src value, read as a browser reads it:
// the attributes of the tag, the candidates of a srcset list, and the one
// picture a modern page means by the tag (the largest srcset candidate, else
// a lazy-loading attribute). Shared by the page scanner and the browser
// bridge, so both choose the same picture; plain C++ without Qt.
#include <cstddef>
#include <optional>
#include <string_view>

// The value of a tag's first attribute of this name (lower case), with names
// matched in any letter case, attributes separated by white space or "/",
// optional white space around "=", values in double or single quotes or
// unquoted up to white space or ">". The tag runs from "<" through its ">";
// a value left open by the tag's end runs to that end. An attribute without
// "=" has the empty value.
std::optional<std::string_view> TagAttribute(std::string_view tag, std::string_view name);

// The largest candidate of a srcset list as the HTML standard parses it
// (candidates with a bad descriptor and "data:" addresses left out): the
// largest width ("Nw") when any candidate has one, else the largest density
// ("Nx", none meaning 1x); the first of equals. Nothing when no candidate is left.
std::optional<std::string_view> LargestSrcsetCandidate(std::string_view srcset);

// The modern choice before the src value: the largest candidate of "srcset",
// else of "data-srcset"; else the first of "data-src", "data-lazy-src" and
// "data-original" whose value, without its surrounding white space, is not
// empty and is not a "data:" address. Nothing: the tag's src rule decides.
std::optional<std::string_view> ModernPictureValue(std::string_view tag);

// Whether a value begins with "data:" in any letter case.
bool IsDataAddress(std::string_view value);

// How a found value names its picture: an address of its own ("http://" or
// "https://" in any letter case at its start), an address of a
// scheme no picture is fetched by ("javascript:", "mailto:", "data:", any
// other scheme name before a ":" at its start), or a reference to resolve
// against the page (everything else, also one that holds "http://" further on).
enum class ValueKind { Absolute, OtherScheme, Relative };
ValueKind KindOfValue(std::string_view value);

// What a tag that begins at "<" (with at least `available` bytes from there)
// is, as far as thumbnails' links go: the start of a link ("<a" then white
// space, "/" or ">"), its end ("</a" then white space or ">"), or anything
// else; Unknown when the bytes at hand are too few to tell.
enum class AnchorTag { None, Opening, Closing, Unknown };
AnchorTag KindOfAnchorTag(const char* tag, size_t available);

// The picture a link tag leads to, for the thumbnail it holds: its href
// value, without surrounding white space, when that names a picture by
// today's extensions (NamesTodaysPicture) and is no address of another
// scheme. Nothing: the thumbnail gives its own picture.
std::optional<std::string_view> LinkedPictureValue(std::string_view anchorTag);
