// What the browser bridge does after a grab, for the tests: writes the
// hand-off file, tells the running program, and with --launch starts it when
// nobody listens. Links only the hand-off library.
//   handoff_sender PROGRAM_DIR KIND NUMBER [--launch] URL...
// Exit status: 0 the running program took it, 2 the program was started, 1 neither.
#include <cstdlib>
#include <string>
#include <vector>

#include "files/HandoffFile.h"
#include "platform/HandoffChannel.h"
#include "platform/ProgramLauncher.h"

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  const std::string programDir = argv[1];
  const int kind = std::atoi(argv[2]);
  const int number = std::atoi(argv[3]);
  bool launch = false;
  std::vector<std::string> urls;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]) == "--launch")
      launch = true;
    else
      urls.emplace_back(argv[i]);
  }
  WriteHandoffFile(programDir, kind, number, urls);
  if (NotifyMainProgram(kind, number)) return 0;
  if (launch && LaunchDetached(MainProgramPath(programDir), {HandoffFilePath(programDir, kind, number)})) return 2;
  return 1;
}
