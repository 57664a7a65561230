// What the browser bridge reads from the browser: length-prefixed messages
// on its standard input until the pipe ends or breaks, each message a JSON
// request that gets its reply.
//
// Requests that would act outside this process are not handed on: "launch"
// and "openManual" start programs, and a "grab" that finds addresses hands
// them to a running Corvidane or starts one. JSON can spell those names only
// as written or with a backslash escape, so a message holding neither the
// names nor a backslash cannot ask for them.
//
// Input: the bytes of the pipe.
#include <cstdio>
#include <ctime>
#include <string>

#include "app/corvbar/HostSession.h"
#include "app/corvbar/NativeMessage.h"
#include "fuzz/FuzzInput.h"

namespace {

bool ActsOnlyHere(const std::string& message) {
  for (const char* name : {"launch", "openManual", "grab"})
    if (message.find(name) != std::string::npos) return false;
  return message.find('\\') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A stream over a copy of its own, so that nothing can write into the input.
  std::string pipe(reinterpret_cast<const char*>(data), size);
  std::FILE* in = fmemopen(pipe.data(), pipe.size(), "r");
  FUZZ_CHECK(in != nullptr);
  const HostContext context{ScratchFolder(), [] { return std::time_t{1700000000}; }};

  std::string message;
  while (ReadNativeMessage(in, message) == NativeRead::kMessage) {
    FUZZ_CHECK(message.size() <= NATIVE_MESSAGE_MAX);
    if (ActsOnlyHere(message)) HandleHostRequest(message, context);
  }
  std::fclose(in);
  return 0;
}
