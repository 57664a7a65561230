// A hand-off file as the program finds it in the program directory: read
// and deleted; then its lines written back by the bridge's writer must read
// the same. Also the name check a hand-off path from the command line passes.
//
// Input: one byte choosing the file's kind, then the file's bytes.
#include <string>
#include <vector>

#include "files/DownloadLog.h"
#include "files/HandoffFile.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int kind = input.Byte() & 1 ? HANDOFF_LINKS : HANDOFF_PICTURES;
  const std::string_view bytes = input.Rest();
  const std::string& folder = ScratchFolder();
  const int number = 4321;
  const std::string path = HandoffFilePath(folder, kind, number);

  WriteWholeFile(path, bytes);
  const std::vector<std::string> lines = ReadHandoffFile(path);
  FUZZ_CHECK(!FileExists(path));
  FUZZ_CHECK(HandoffKindOfPath(path) == kind);

  // The writer leaves out what would not read back as one line.
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    if (line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) kept.push_back(line);
  }
  if (WriteHandoffFile(folder, kind, number, kept)) FUZZ_CHECK(ReadHandoffFile(path) == kept);
  FUZZ_CHECK(!FileExists(path));

  if (const std::optional<HandoffFileRef> ref = ParseHandoffFileName(bytes))
    FUZZ_CHECK(HandoffFileName(ref->kind, ref->number) == bytes);
  return 0;
}
