// What the browser bridge reads from the browser: length-prefixed messages
// on its standard input until the pipe ends or breaks, each message a JSON
// request that gets its reply.
//
// Nothing may reach past the build. The program directory and the programs'
// folder are the scratch folder, and so is the runtime directory, where no
// running Corvidane listens for a grab's hand-off. "launch", "openManual" and
// a grab that finds addresses would start a program: the launcher here starts
// none and answers that it could not.
//
// Input: the bytes of the pipe.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/corvbar/HostSession.h"
#include "app/corvbar/NativeMessage.h"
#include "files/HandoffFile.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr std::time_t kNow = 1700000000;

const HostContext& ScratchContext() {
  static const HostContext context = [] {
    setenv("XDG_RUNTIME_DIR", ScratchFolder().c_str(), 1);
    return HostContext{ScratchFolder(), ScratchFolder(), [] { return kNow; },
                       [](const std::string&, const std::vector<std::string>&) { return false; }};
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
    HandleHostRequest(message, context);
  }
  std::fclose(in);
  // Every grab of the same second appends to one file: each input starts without it.
  for (const int kind : {HANDOFF_PICTURES, HANDOFF_LINKS})
    std::remove(HandoffFilePath(context.programDir, kind, HandoffNumber(kNow)).c_str());
  return 0;
}
