// What the browser bridge reads from the browser: length-prefixed messages
// on its standard input until the pipe ends or breaks, each message a JSON
// request that gets its reply.
//
// Nothing may reach past the build. The program directory is the scratch
// folder, and so is the runtime directory, where no running Corvidane
// listens for a grab's hand-off. "launch", and a grab that finds addresses,
// start the Corvidane beside the running program: the build's fuzz/ holds
// none (checked once). "openManual" would start the desktop's opener: it is
// not handed on. JSON can spell that name only as written or with a
// backslash escape, so a message holding neither cannot ask for it.
//
// Input: the bytes of the pipe.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/corvbar/HostSession.h"
#include "app/corvbar/NativeMessage.h"
#include "files/HandoffFile.h"
#include "fuzz/FuzzInput.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramLauncher.h"

namespace {

bool StartsNoOpener(const std::string& message) {
  return message.find("openManual") == std::string::npos && message.find('\\') == std::string::npos;
}

constexpr std::time_t kNow = 1700000000;

const HostContext& ScratchContext() {
  static const HostContext context = [] {
    struct stat st {};
    FUZZ_CHECK(stat(MainProgramPath(ExecutableDirectory()).c_str(), &st) != 0);
    setenv("XDG_RUNTIME_DIR", ScratchFolder().c_str(), 1);
    return HostContext{ScratchFolder(), [] { return kNow; }};
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A stream over a copy of its own, so that nothing can write into the input.
  std::string pipe(reinterpret_cast<const char*>(data), size);
  std::FILE* in = fmemopen(pipe.data(), pipe.size(), "r");
  FUZZ_CHECK(in != nullptr);
  const HostContext& context = ScratchContext();

  std::string message;
  while (ReadNativeMessage(in, message) == NativeRead::kMessage) {
    FUZZ_CHECK(message.size() <= NATIVE_MESSAGE_MAX);
    if (StartsNoOpener(message)) HandleHostRequest(message, context);
  }
  std::fclose(in);
  // Every grab of the same second appends to one file: each input starts without it.
  for (const int kind : {HANDOFF_PICTURES, HANDOFF_LINKS})
    std::remove(HandoffFilePath(context.programDir, kind, HandoffNumber(kNow)).c_str());
  return 0;
}
