#include "net/PageHeader.h"

#include <cstdlib>
#include <string>

#include "core/AsciiCase.h"

bool TakePageHeaderLine(std::string_view line, long& hopStatus, std::string_view currentAddress) {
  if (StartsWithFolded(line, "HTTP/")) {
    const size_t space = line.find(' ');
    hopStatus = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return true;
  }
  if (hopStatus < 300 || hopStatus > 399 || !StartsWithFolded(line, "Location:")) return true;
  std::string_view target = line.substr(9);
  while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
  return !(StartsWithFolded(currentAddress, "https:") && StartsWithFolded(target, "http:"));
}
