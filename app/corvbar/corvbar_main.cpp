// corvbar: the browser bridge. Browsers start it as a native messaging host
// for the Corvidane extension; from a terminal it registers itself with the
// browsers or runs a grab on a selection given on standard input.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/corvbar/BrowserGrab.h"
#include "app/corvbar/HostRegistration.h"
#include "app/corvbar/HostSession.h"
#include "app/corvbar/ShowFlag.h"
#include "core/BuildSettings.h"
#include "files/HandoffFile.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramLauncher.h"

namespace {

constexpr int kUsageError = 2;

int Usage() {
  std::cerr << "usage: corvbar --register | --unregister | --version\n"
               "       corvbar --grab pictures|links --hostname HOST --pathname PATH < selection.html\n";
  return kUsageError;
}

// What the grabs and the browser's requests act on: this copy's program
// directory, and the main program beside corvbar.
HostContext ThisCopy() {
  return {ProgramDirectory(), ExecutableDirectory(), [] { return std::time(nullptr); }};
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// How the browsers start a native host: Chromium passes the caller's origin
// (and on some systems --parent-window=N), Firefox the manifest's path and the
// add-on's id.
bool IsBrowserStart(const std::vector<std::string_view>& args) {
  if (args.empty()) return false;
  if (StartsWith(args[0], "chrome-extension://"))
    return args.size() == 1 || (args.size() == 2 && StartsWith(args[1], "--parent-window="));
  return args.size() == 2 && StartsWith(args[0], "/") && args[0].ends_with(".json") && !args[1].empty() &&
         !StartsWith(args[1], "-");
}

std::string ConfigHome(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return config && *config == '/' ? config : home + "/.config";
}

int Register(bool on) {
  const std::string home = HomeDirectory();
  if (home.empty()) {
    std::cerr << "corvbar: cannot find your home folder\n";
    return 1;
  }
  const std::vector<ManifestPlace> places = ManifestPlaces(home, ConfigHome(home));
  if (!on) return UnregisterHost(places, std::cout) ? 0 : 1;

  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "corvbar: cannot find its own path\n";
    return 1;
  }
  bool ok = RegisterHost(places, self.string(), std::cout);
  if (!SetShowFlag(ProgramDirectory())) {
    std::cerr << "corvbar: cannot write Conf.ini in " << ProgramDirectory() << "\n";
    ok = false;
  }
  return ok ? 0 : 1;
}

int GrabFromTerminal(const std::vector<std::string_view>& args) {
  std::string_view kindName, hostname, pathname;
  bool haveHost = false, havePath = false;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--grab" && kindName.empty())
      kindName = args[i + 1];
    else if (args[i] == "--hostname" && !haveHost)
      hostname = args[i + 1], haveHost = true;
    else if (args[i] == "--pathname" && !havePath)
      pathname = args[i + 1], havePath = true;
    else
      return Usage();
  }
  const std::optional<int> kind = GrabKindByName(kindName);
  if (args.size() != 6 || !kind || !haveHost || !havePath) return Usage();

  const std::string html(std::istreambuf_iterator<char>(std::cin), {});
  const HostContext context = ThisCopy();
  const GrabOutcome outcome = GrabSelection({*kind, html, hostname, pathname, {}, {}, {}}, context);
  switch (outcome.result) {
    case GrabOutcome::kHandedOver:
      std::cout << outcome.path << "\n";
      return 0;
    case GrabOutcome::kNotFound:
      std::cerr << "Not found any content. \n";
      break;
    case GrabOutcome::kCannotWrite:
      std::cerr << "corvbar: cannot write " << outcome.path << "\n";
      break;
    case GrabOutcome::kTooMany:
      std::cerr << "corvbar: the selection holds more than " << HANDOFF_LINES_MAX
                << " addresses; nothing was handed over\n";
      break;
    case GrabOutcome::kCannotStart:
      std::cerr << "corvbar: cannot start " << MainProgramPath(context.programsDir) << "; the list waits in "
                << outcome.path << "\n";
      break;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A browser that goes away mid-reply must not kill us with SIGPIPE before the hand-off is done.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--register") return Register(true);
  if (args.size() == 1 && args[0] == "--unregister") return Register(false);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "corvbar (Corvidane) " << PROJECT_VERSION << "\n";
    return 0;
  }
  if (!args.empty() && StartsWith(args[0], "--") && args[0] != "--register" && args[0] != "--unregister" &&
      args[0] != "--version")
    return GrabFromTerminal(args);
  if (IsBrowserStart(args)) return ServeBrowser(stdin, stdout, ThisCopy());
  return Usage();
}
