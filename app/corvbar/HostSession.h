#pragma once
// The bridge as the browser starts it: JSON requests from the extension, each
// answered with one JSON reply, until the browser closes the pipe.
//
//   {"command":"grab","kind":"pictures"|"links","html":...,"hostname":...,"pathname":...,
//    optionally "protocol", "port" and "page" (the page's whole address)}
//       -> {"result":"ok","path":...}, {"result":"notFound"},
//          {"result":"tooMany","limit":...} (more addresses than one grab hands over: nothing handed over),
//          {"result":"cannotWrite","path":...} (nothing handed over) or
//          {"result":"cannotStart","program":...,"path":...} (the file waits)
//   {"command":"launch"}  -> {"result":"ok"} (the main program was started)
//                            or {"result":"cannotStart","program":...}
//   {"command":"start"}   -> {"result":"ok"}, with "manual": a file address
//                            when the manual is to be shown once
//   {"command":"openManual"} -> {"result":"ok"}: the manual's browser section
//                            opened by the desktop (for browsers that open
//                            no file address for an extension)
//   anything else, and any message that is not one object of at most 32
//   string members -> {"result":"error","error":...}
//   a message over NATIVE_MESSAGE_MAX bytes -> {"result":"tooLarge","limit":...}
#include <cstdio>
#include <string>

#include "app/corvbar/HostContext.h"

// The reply to one request's text.
std::string HandleHostRequest(const std::string& message, const HostContext& context);

// Serves requests on the streams until the browser closes the pipe: 0 when
// it did, 1 after a broken or oversized message (answered with an error first:
// the stream cannot be followed past it).
int ServeBrowser(std::FILE* in, std::FILE* out, const HostContext& context);
