#include "app/corvbar/BrowserGrab.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/corvbar/SelectionScan.h"
#include "files/HandoffFile.h"
#include "platform/HandoffChannel.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramLauncher.h"

namespace {

// Whether the program directory's Conf.ini switches on a choice of [Settings]
// (ModernPictures, LinkedPictures: 1 unless set otherwise), read at each grab
// so that a change in the program's settings counts from the next one.
bool SettingOn(const ProfileFile& conf, const char* key) { return conf.GetInt("Settings", key, 1) != 0; }

// The page as a browser names it to a server: without its fragment.
std::string_view WithoutFragment(std::string_view page) { return page.substr(0, page.find('#')); }

}  // namespace

GrabOutcome GrabSelection(const GrabRequest& request, const HostContext& context) {
  const std::string& programDir = context.programDir;
  const std::string base = PageBase(request.hostname, request.pathname, request.protocol, request.port);
  CollectedUrls urls;
  if (request.kind == HANDOFF_PICTURES) {
    const ProfileFile conf = ProfileFile::Load(programDir + "Conf.ini");
    ScanPictures(request.html, base, urls, SettingOn(conf, "ModernPictures"), SettingOn(conf, "LinkedPictures"));
  } else {
    ScanLinks(request.html, base, urls);
  }
  if (urls.Overflowed()) return {GrabOutcome::kTooMany, {}};
  // A reference can decode to a line break or a NUL; such an address is no
  // line of the file, and a grab of nothing else found nothing.
  std::vector<std::string> lines;
  std::copy_if(urls.List().begin(), urls.List().end(), std::back_inserter(lines), IsHandoffLine);
  if (lines.empty()) return {};

  const int number = HandoffNumber(context.now());
  GrabOutcome outcome{GrabOutcome::kHandedOver, HandoffFilePath(programDir, request.kind, number)};
  // The main program lives beside the bridge, wherever the program directory
  // is. A file that cannot be written is not announced: the user is told instead
  // of being shown an empty list.
  if (!WriteHandoffFile(programDir, request.kind, number, lines, WithoutFragment(request.page)))
    outcome.result = GrabOutcome::kCannotWrite;
  else if (!NotifyMainProgram(request.kind, number) &&
           !context.launch(MainProgramPath(context.programsDir), {outcome.path}))
    outcome.result = GrabOutcome::kCannotStart;
  return outcome;
}

std::optional<int> GrabKindByName(std::string_view name) {
  if (name == "pictures") return HANDOFF_PICTURES;
  if (name == "links") return HANDOFF_LINKS;
  return std::nullopt;
}
