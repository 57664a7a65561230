/*
 * Reads img and link tags the way a browser does. WalkAttributes splits a tag into name and value
 * pairs for TagAttribute and ModernPictureValue, and WalkSrcset splits a srcset list into URLs and
 * descriptor text, which Descriptors judges one descriptor at a time. LargestSrcsetCandidate keeps
 * the widest or densest valid candidate, and ModernPictureValue tries both srcset lists before the
 * lazy-loading attributes. KindOfValue and IsDataAddress sort what is found, and KindOfAnchorTag
 * with LinkedPictureValue decides whether a link names a picture. Every returned view points into
 * the caller's text, so that text must outlive it.
 */
#include "net/ImgTag.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "core/AsciiCase.h"
#include "core/PictureAddress.h"
#include "platform/UrlSplitter.h"

namespace {

// HTML's white space: tab, line feed, form feed, carriage return, space.
bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimHtmlSpace(std::string_view text) {
  while (!text.empty() && IsHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Walks the attributes of a tag as HTML's tokenizer does, calling each(name,
// value) in order until it returns true.
template <typename Each>
void WalkAttributes(std::string_view tag, Each each) {
  // The tag's own ">" ends it; the name after "<" is no attribute.
  if (!tag.empty() && tag.back() == '>') tag.remove_suffix(1);
  // Skips the tag name, from just after "<" (or from the start when there is none) to the first
  // white space or "/"; for "<img src=a>" this leaves i at the space after "img".
  size_t i = tag.empty() || tag.front() != '<' ? 0 : 1;
  while (i < tag.size() && !IsHtmlSpace(tag[i]) && tag[i] != '/') ++i;

  const size_t n = tag.size();
  while (i < n) {
    while (i < n && (IsHtmlSpace(tag[i]) || tag[i] == '/')) ++i;
    // Only separators were left, so there is no further attribute.
    if (i >= n) return;
    // A name may begin with "=" (an odd attribute, but still one).
    const size_t nameStart = i++;
    while (i < n && !IsHtmlSpace(tag[i]) && tag[i] != '/' && tag[i] != '=') ++i;
    // The first character was taken without a test, so "=a=b" gives the name "=a" and the value
    // "b".
    const std::string_view name = tag.substr(nameStart, i - nameStart);
    while (i < n && IsHtmlSpace(tag[i])) ++i;
    std::string_view value;
    // Without "=" the value stays empty and the next name is read from here.
    if (i < n && tag[i] == '=') {
      ++i;
      while (i < n && IsHtmlSpace(tag[i])) ++i;
      if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        // A missing closing quote lets the value run to the tag's end: for src="a.png> the value
        // is "a.png", since the ">" was already stripped.
        const size_t close = tag.find(quote, i);
        const size_t end = close == std::string_view::npos ? n : close;
        value = tag.substr(i, end - i);
        // Steps past the closing quote, so a="1"b="2" yields both attributes with no separator
        // between them.
        i = end == n ? n : end + 1;
      } else {
        const size_t start = i;
        while (i < n && !IsHtmlSpace(tag[i])) ++i;
        // Unquoted values end only at white space, because the tag's ">" is already gone.
        value = tag.substr(start, i - start);
      }
    }
    // A true return ends the walk, which is how TagAttribute keeps only the first match.
    if (each(name, value)) return;
  }
}

// One candidate's descriptors, as the HTML standard judges them.
struct Descriptors {
  // Cleared by any bad or repeated descriptor. The has-flags are still set afterwards, so later
  // descriptors are judged against everything that was seen.
  bool valid = true;
  bool hasWidth = false;
  bool hasDensity = false;
  bool hasHeight = false;
  long long width = 0;
  // A candidate with no descriptor keeps 1.0 and so competes as 1x.
  double density = 1.0;

  void Take(std::string_view d) {
    if (d.empty()) return;
    // The last character names the kind and the rest must be its number: "300w" gives kind w and
    // number "300".
    const char kind = d.back();
    const std::string_view number = d.substr(0, d.size() - 1);
    if (kind == 'w') {
      long long value = 0;
      // A width must be a positive integer and may not follow another width or a density.
      if (hasWidth || hasDensity || !ParseInteger(number, value) || value == 0) valid = false;
      hasWidth = true;
      width = value;
    } else if (kind == 'x') {
      double value = 0;
      // A density may not follow any other descriptor and must not be negative.
      if (hasWidth || hasDensity || hasHeight || !ParseFloat(number, value) || value < 0) valid = false;
      hasDensity = true;
      density = value;
    } else if (kind == 'h') {
      long long value = 0;
      // Only the presence of a height is kept; its number is checked but not stored.
      if (hasHeight || hasDensity || !ParseInteger(number, value) || value == 0) valid = false;
      hasHeight = true;
    } else {
      valid = false;
    }
  }
  // A height needs a width: "a 100h" alone is dropped.
  bool Valid() const { return valid && !(hasHeight && !hasWidth); }

  // A valid non-negative integer: digits only.
  static bool ParseInteger(std::string_view text, long long& out) {
    if (text.empty()) return false;
    for (char c : text)
      if (!IsDigit(c)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Digits too many for long long still form a valid width, which is clamped to LLONG_MAX.
    if (error == std::errc::result_out_of_range) out = LLONG_MAX;
    return error == std::errc() || error == std::errc::result_out_of_range;
  }

  // A valid floating-point number: an optional "-", digits and/or "." and
  // digits, an optional exponent.
  static bool ParseFloat(std::string_view text, double& out) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      size_t fraction = 0;
      while (i < text.size() && IsDigit(text[i])) ++i, ++fraction;
      // A "." must be followed by a digit: "1." fails, while ".5" passes.
      if (fraction == 0) return false;
      digits += fraction;
    }
    // Rejects "-" or "-e5" with no digits at all.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
      size_t exponent = 0;
      while (i < text.size() && IsDigit(text[i])) ++i, ++exponent;
      if (exponent == 0) return false;
    }
    // Anything left after the number rejects it, as for "2a".
    if (i != text.size()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Out of range means a huge (or tiny) number; it still compares as such.
    if (error == std::errc::result_out_of_range) out = text[0] == '-' ? 0.0 : HUGE_VAL;
    return true;
  }
};

// Calls each(url, descriptors) for every candidate of a srcset list, in order,
// following the HTML standard's "parse a srcset attribute".
template <typename Each>
void WalkSrcset(std::string_view input, Each each) {
  const size_t n = input.size();
  size_t pos = 0;
  for (;;) {
    while (pos < n && (IsHtmlSpace(input[pos]) || input[pos] == ',')) ++pos;
    if (pos >= n) return;
    const size_t urlStart = pos;
    while (pos < n && !IsHtmlSpace(input[pos])) ++pos;
    std::string_view url = input.substr(urlStart, pos - urlStart);
    Descriptors descriptors;
    // A URL ending in commas has no descriptors. "a.png," gives a.png at 1x.
    if (url.back() == ',') {
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    } else {
      while (pos < n && IsHtmlSpace(input[pos])) ++pos;
      // InDescriptor collects one descriptor. InParens passes over white space and commas until
      // ")". AfterDescriptor waits for the next descriptor or for the comma that ends the
      // candidate.
      enum { InDescriptor, InParens, AfterDescriptor } state = InDescriptor;
      size_t start = pos;  // of the descriptor being collected
      for (;; ++pos) {
        if (pos >= n) {
          // The text ends the pending descriptor; if it is empty, Take ignores it.
          if (state != AfterDescriptor) descriptors.Take(input.substr(start, pos - start));
          break;
        }
        const char c = input[pos];
        if (state == InDescriptor) {
          if (IsHtmlSpace(c)) {
            descriptors.Take(input.substr(start, pos - start));
            state = AfterDescriptor;
          } else if (c == ',') {
            descriptors.Take(input.substr(start, pos - start));
            ++pos;
            break;
          } else if (c == '(') {
            state = InParens;
          }
        } else if (state == InParens) {
          if (c == ')') state = InDescriptor;
        } else if (!IsHtmlSpace(c)) {
          state = InDescriptor;
          // Steps back so that the loop's increment revisits this character in InDescriptor. There
          // a comma ends the candidate, and anything else starts a new descriptor.
          start = pos--;
        }
      }
    }
    // An empty URL or an invalid descriptor set drops only this candidate; the walk goes on.
    if (!url.empty() && descriptors.Valid()) each(url, descriptors);
  }
}

}  // namespace

std::optional<std::string_view> TagAttribute(std::string_view tag, std::string_view name) {
  std::optional<std::string_view> found;
  WalkAttributes(tag, [&](std::string_view attribute, std::string_view value) {
    // The names are compared in any letter case. An attribute without "=" matches with an empty
    // value.
    if (!EqualsFoldedText(attribute, name)) return false;
    found = value;
    return true;
  });
  return found;
}

std::optional<std::string_view> LargestSrcsetCandidate(std::string_view srcset) {
  std::optional<std::string_view> byWidth, byDensity;
  long long width = 0;
  double density = 0;
  WalkSrcset(srcset, [&](std::string_view url, const Descriptors& d) {
    // "data:" candidates are skipped before any comparison, so they never win.
    if (IsDataAddress(url)) return;
    if (d.hasWidth) {
      // Strictly greater keeps the first of equals: "a 100w, b 200w, c 200w" gives b.
      if (!byWidth || d.width > width) byWidth = url, width = d.width;
    } else if (!byDensity || d.density > density) {
      byDensity = url, density = d.density;
    }
  });
  // Any width candidate beats every density candidate, so "a 100w, b 3x" gives a.
  return byWidth ? byWidth : byDensity;
}

std::optional<std::string_view> ModernPictureValue(std::string_view tag) {
  // The attributes that count, each at its first appearance, in one walk.
  static constexpr std::string_view kNames[] = {"srcset", "data-srcset", "data-src", "data-lazy-src",
                                                "data-original"};
  constexpr size_t kCount = std::size(kNames);
  std::optional<std::string_view> values[kCount];
  WalkAttributes(tag, [&](std::string_view attribute, std::string_view value) {
    for (size_t k = 0; k < kCount; ++k)
      if (!values[k] && EqualsFoldedText(attribute, kNames[k])) values[k] = value;
    // Returning false walks every attribute, so later names are still collected.
    return false;
  });
  // The two srcset names come first. A list left with no candidate falls through to the next
  // source.
  for (size_t k = 0; k < 2; ++k)
    if (values[k])
      if (auto candidate = LargestSrcsetCandidate(*values[k])) return candidate;
  for (size_t k = 2; k < kCount; ++k) {
    if (!values[k]) continue;
    // Surrounding white space is trimmed, so a value of only spaces counts as absent.
    const std::string_view value = TrimHtmlSpace(*values[k]);
    if (!value.empty() && !IsDataAddress(value)) return value;
  }
  return std::nullopt;
}

bool IsDataAddress(std::string_view value) { return StartsWithFolded(value, "data:"); }

ValueKind KindOfValue(std::string_view value) {
  // Only a scheme followed by "//" counts as absolute, in any letter case.
  if (StartsWithFolded(value, "http://") || StartsWithFolded(value, "https://")) return ValueKind::Absolute;
  const size_t schemeLength = SchemeLength(value);
  // When SchemeLength gives zero, the value is resolved against the page.
  if (schemeLength == 0) return ValueKind::Relative;
  // "http:" without its slashes stays a reference, as it always was.
  const std::string_view scheme = value.substr(0, schemeLength);
  if (EqualsFoldedText(scheme, "http") || EqualsFoldedText(scheme, "https")) return ValueKind::Relative;
  return ValueKind::OtherScheme;
}

AnchorTag KindOfAnchorTag(const char* tag, size_t available) {
  const auto endsName = [](char c) { return IsHtmlSpace(c) || c == '/' || c == '>'; };
  // Needs "<", the letter and one byte after it. With fewer bytes the answer waits for more text.
  if (available < 3) return AnchorTag::Unknown;
  if (tag[1] == '/') {
    if (available < 4) return AnchorTag::Unknown;
    // A closing tag accepts white space or ">" after "a", but not "/".
    return EqualsFolded(tag[2], 'a') && (IsHtmlSpace(tag[3]) || tag[3] == '>') ? AnchorTag::Closing : AnchorTag::None;
  }
  // "<ab" gives None, since "b" does not end the name.
  return EqualsFolded(tag[1], 'a') && endsName(tag[2]) ? AnchorTag::Opening : AnchorTag::None;
}

std::optional<std::string_view> LinkedPictureValue(std::string_view anchorTag) {
  const std::optional<std::string_view> href = TagAttribute(anchorTag, "href");
  if (!href) return std::nullopt;
  const std::string_view value = TrimHtmlSpace(*href);
  // Rejects empty values, other schemes, and names that NamesTodaysPicture does not accept.
  if (value.empty() || KindOfValue(value) == ValueKind::OtherScheme || !NamesTodaysPicture(value)) return std::nullopt;
  return value;
}
