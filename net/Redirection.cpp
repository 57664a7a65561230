/*
 * Reads whether an answer redirects, through StatusCode, and where to: NextAddress resolves
 * Location against the current address, then checks both addresses' schemes.
 */
#include "net/Redirection.h"

#include "net/RefusedAnswer.h"
#include "platform/UrlSplitter.h"

int RedirectionStatus(const char* header) {
  if (!header) return 0;
  const int code = StatusCode(header);
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308 ? code : 0;
}

bool NextAddress(const std::string& current, std::string_view location, std::string& next) {
  if (!ResolveLocation(current, location, next)) return false;
  SplitUrl from;
  SplitUrl to;
  if (!ParseUrl(current, from) || !ParseUrl(next, to)) return false;
  if (to.scheme != "http" && to.scheme != "https") return false;
  // Only a step down from https to plain http is refused here.
  return !(from.scheme == "https" && to.scheme == "http");
}
