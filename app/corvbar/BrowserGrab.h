#pragma once
// One grab from the browser, from the selection's HTML to the main program:
// the addresses are collected, appended to the hand-off file of this second's
// number in the program directory, and the running program is told, or
// started with the file's path.
#include <optional>
#include <string>
#include <string_view>

#include "app/corvbar/HostContext.h"

struct GrabRequest {
  int kind = 0;              // HANDOFF_PICTURES or HANDOFF_LINKS
  std::string_view html;     // the selection's HTML source
  std::string_view hostname;  // the page's location
  std::string_view pathname;
  std::string_view protocol;  // "https:" for a secure page; empty or "http:" otherwise
  std::string_view port;      // empty for the scheme's own
  std::string_view page;      // the page's whole address, for the pictures to carry; may be empty
};

struct GrabOutcome {
  enum Result {
    kNotFound,     // no address that a hand-off file can hold: no file, nothing told or started
    kHandedOver,   // the file is written and the running program told, or the program started with it
    kCannotWrite,  // the file could not be written: the program is neither told nor started
    kCannotStart,  // the file is written, but no program runs and none could be started
    kTooMany,      // more than HANDOFF_LINES_MAX addresses: no file, nothing told or started
  };
  Result result = kNotFound;
  std::string path;  // the hand-off file's full path; empty for kNotFound
};

// The file's number comes from context.now(); a main program that is not
// running is started from context.programsDir by context.launch.
GrabOutcome GrabSelection(const GrabRequest& request, const HostContext& context);

// "pictures" and "links", the kinds as the extension and the command line name them.
std::optional<int> GrabKindByName(std::string_view name);
