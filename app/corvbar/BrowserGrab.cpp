#include "app/corvbar/BrowserGrab.h"

#include "app/corvbar/SelectionScan.h"
#include "files/HandoffFile.h"
#include "platform/HandoffChannel.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramLauncher.h"

std::optional<std::string> GrabSelection(const GrabRequest& request, const std::string& programDir, std::time_t now) {
  const std::string base = PageBase(request.hostname, request.pathname, request.protocol, request.port);
  CollectedUrls urls;
  if (request.kind == HANDOFF_PICTURES)
    ScanPictures(request.html, base, urls);
  else
    ScanLinks(request.html, base, urls);
  if (urls.Empty()) return std::nullopt;

  const int number = HandoffNumber(now);
  // A file that cannot be written still gets its announcement: the program
  // then shows an empty list instead of the user waiting for nothing.
  WriteHandoffFile(programDir, request.kind, number, urls.List());
  std::string path = HandoffFilePath(programDir, request.kind, number);
  // The main program lives beside the bridge, wherever the program directory is.
  if (!NotifyMainProgram(request.kind, number)) LaunchMainProgram(ExecutableDirectory(), path);
  return path;
}

std::optional<int> GrabKindByName(std::string_view name) {
  if (name == "pictures") return HANDOFF_PICTURES;
  if (name == "links") return HANDOFF_LINKS;
  return std::nullopt;
}
