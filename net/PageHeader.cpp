/*
 * Tracks each hop's status, and refuses a redirection whose Location sends an https address to
 * plain http; every other line lets the transfer continue.
 */
#include "net/PageHeader.h"


#include "core/AsciiCase.h"
#include "net/RefusedAnswer.h"

bool TakePageHeaderLine(std::string_view line, long& hopStatus,
                        const std::function<std::string_view()>& currentAddress) {
  if (StartsWithFolded(line, "HTTP/")) {
    hopStatus = StatusCode(line);
    return true;
  }
  if (hopStatus < 300 || hopStatus > 399 || !StartsWithFolded(line, "Location:")) return true;
  // Nine characters are "Location:".
  std::string_view target = line.substr(9);
  while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
  return !(StartsWithFolded(currentAddress(), "https:") && StartsWithFolded(target, "http:"));
}
