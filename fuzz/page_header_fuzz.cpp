// The page worker's header handling: the header lines of a fetch's responses
// (redirections and interim answers included) as libcurl hands them over,
// one line at a time, to the worker's reading of status and Location; the
// address each response answers is secure or plain. The status the worker
// reads must agree with the picture workers' rule on the same line (an
// interim answer is a 1xx), and only a secure address sent on to a plain one
// ends the fetch.
//
// Input: one byte choosing the address the first response answers, then the
// header lines, each ending in a line feed (the last one may not).
#include <iterator>
#include <string>

#include "core/AsciiCase.h"
#include "fuzz/FuzzInput.h"
#include "net/HttpHeader.h"
#include "net/PageHeader.h"

namespace {

const char* const kAddresses[] = {"http://pages.test/a/index.html", "https://pages.test/a/index.html",
                                  "HTTPS://pages.test/", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  std::string address = kAddresses[input.Byte() % std::size(kAddresses)];
  std::string_view rest = input.Rest();
  long status = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());

    const long before = status;
    const bool goOn = TakePageHeaderLine(line, status, [&address] { return std::string_view(address); });
    const bool statusLine = StartsWithFolded(line, "HTTP/");
    FUZZ_CHECK(statusLine || status == before);
    if (statusLine) {
      FUZZ_CHECK(status >= -99 && status <= 999);
      if (IsInterimStatus(line)) FUZZ_CHECK(status >= 100 && status <= 199 && status != 101);
    }
    if (!goOn) {
      // Only a secure page's redirection to a plain address stops the fetch.
      FUZZ_CHECK(StartsWithFolded(address, "https:") && status >= 300 && status <= 399 &&
                 StartsWithFolded(line, "Location:"));
      break;
    }
    // A redirection's Location becomes the address the next response answers.
    if (status >= 300 && status <= 399 && StartsWithFolded(line, "Location:")) {
      std::string_view target = line.substr(9);
      while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
      if (StartsWithFolded(target, "http")) address = std::string(target.substr(0, target.find_first_of("\r\n")));
    }
  }
  return 0;
}
