#include "net/Redirection.h"

#include <cstring>

#include "platform/UrlSplitter.h"

int RedirectionStatus(const char* header) {
  if (!header || std::strncmp(header, "HTTP/", 5) != 0) return 0;
  const char* space = std::strchr(header, ' ');
  const char* lineEnd = std::strchr(header, '\n');
  if (!space || (lineEnd && space > lineEnd)) return 0;
  int code = 0;
  for (int i = 1; i <= 3; ++i) {
    const char c = space[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  const char after = space[4];
  if (after != ' ' && after != '\r' && after != '\n' && after != '\0') return 0;
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308 ? code : 0;
}

bool NextAddress(const std::string& current, std::string_view location, std::string& next) {
  if (!ResolveLocation(current, location, next)) return false;
  SplitUrl from;
  SplitUrl to;
  if (!ParseUrl(current, from) || !ParseUrl(next, to)) return false;
  if (to.scheme != "http" && to.scheme != "https") return false;
  return !(from.scheme == "https" && to.scheme == "http");
}
