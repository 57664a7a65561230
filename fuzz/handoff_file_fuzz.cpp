// A hand-off file as the program finds it in the program directory, with the
// side file naming the pages its lines came from: read and deleted; then its
// lines written back by the bridge's writer must read the same, with the page
// they were written with. Also the name check a hand-off path from the command
// line passes.
//
// Input: one byte choosing the file's kind, the side file's bytes, NUL, then
// the file's bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "files/DownloadLog.h"
#include "files/HandoffFile.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int kind = input.Byte() & 1 ? HANDOFF_LINKS : HANDOFF_PICTURES;
  const std::string_view side = input.Field();
  const std::string_view bytes = input.Rest();
  const std::string& folder = ScratchFolder();
  const int number = 4321;
  const std::string path = HandoffFilePath(folder, kind, number);

  WriteWholeFile(path, bytes);
  WriteWholeFile(HandoffPagesPath(path), side);
  const HandoffList list = ReadHandoffFile(path);
  const std::vector<std::string>& lines = list.lines;
  FUZZ_CHECK(!FileExists(path));
  FUZZ_CHECK(!FileExists(HandoffPagesPath(path)));
  FUZZ_CHECK(lines.size() <= HANDOFF_LINES_MAX);
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].size() <= URL_MAX_LENGTH + 1);
    const std::string_view page = list.PageOf(i);
    FUZZ_CHECK(page.size() <= URL_MAX_LENGTH && page.find('\n') == std::string_view::npos);
  }
  FUZZ_CHECK(HandoffKindOfPath(path) == kind);

  // The writer leaves out what would not read back as one line.
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    if (line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) kept.push_back(line);
  }
  const std::string page = "http://fuzz.example/page";
  if (WriteHandoffFile(folder, kind, number, kept, page)) {
    const HandoffList again = ReadHandoffFile(path);
    FUZZ_CHECK(again.lines.size() == std::min(kept.size(), HANDOFF_LINES_MAX));
    for (size_t i = 0; i < again.lines.size(); ++i) {
      // A line too long for an address reads back as its first bytes.
      FUZZ_CHECK(again.lines[i] == kept[i].substr(0, URL_MAX_LENGTH + 1));
      FUZZ_CHECK(again.PageOf(i) == page);
    }
  }
  FUZZ_CHECK(!FileExists(path));

  if (const std::optional<HandoffFileRef> ref = ParseHandoffFileName(bytes))
    FUZZ_CHECK(HandoffFileName(ref->kind, ref->number) == bytes);
  return 0;
}
