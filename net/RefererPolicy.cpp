#include "net/RefererPolicy.h"

#include "core/AsciiCase.h"
#include "platform/UrlEncoding.h"
#include "platform/UrlSplitter.h"

namespace {

bool IsWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// "scheme://host[:port]/", the port only when it is not the scheme's own.
std::string OriginOf(const SplitUrl& parts) {
  const uint16_t usual = parts.scheme == "https" ? 443 : 80;
  std::string origin = parts.scheme + "://" + FoldedCopy(parts.host);
  if (parts.port != usual) origin += ":" + std::to_string(parts.port);
  return origin + "/";
}

}  // namespace

std::string RefererFor(std::string_view page, std::string_view target) {
  SplitUrl from;
  SplitUrl to;
  if (page.empty() || !ParseUrl(page, from) || !ParseUrl(target, to)) return {};
  if (!IsWebScheme(from.scheme) || !IsWebScheme(to.scheme)) return {};
  if (from.scheme == "https" && to.scheme == "http") return {};

  const std::string origin = OriginOf(from);
  if (origin != OriginOf(to)) return origin;
  // The object as split keeps the fragment; a Referer never carries it.
  std::string_view object = from.object;
  object = object.substr(0, object.find('#'));
  std::string whole = origin;
  whole.pop_back();
  whole += EncodeUrlBytes(object.empty() ? std::string_view("/") : object);
  return whole.size() > REFERER_MAX_BYTES ? origin : whole;
}
