// A picture address found on a page as the dispatcher takes it: the keyword
// filter, the character references, the local file in the output folder and
// the scheme put in front. The local file must stay inside its folder.
//
// Input: one byte towards the file's number (its lowest bit: the modern
// name rule), the include keywords (one a
// line), NUL, the exclude keywords, NUL, the output folder, NUL, then the
// address as the scanner hands it over (cut to the task's field).
#include <cstring>
#include <string>
#include <vector>

#include "core/BoundedText.h"
#include "core/PictureTask.h"
#include "engine/AddressRules.h"
#include "fuzz/FuzzInput.h"

namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The draw of the C runtime's generator (0..32767) plus a task id.
  const uint8_t first = input.Byte();
  const int number = FirstDrawAfterSeed(first >> 1) + 1;
  const bool modern = (first & 1) != 0;
  const std::vector<std::string> includeKeys = Lines(input.Field());
  const std::vector<std::string> excludeKeys = Lines(input.Field());
  const std::string folder(input.Field());
  const std::unique_ptr<PictureTask> task = MakePictureTask(input.Rest());
  if (!task) return 0;

  PassesKeywordFilter(task->Url(), includeKeys, excludeKeys);
  // Today's formats only add to the original rule.
  FUZZ_CHECK(!IsPictureUrl(task->Url(), false) || IsPictureUrl(task->Url(), true));
  std::string url = DecodeEntities(task->Url());
  const LocalFileName fileName = MakeLocalFileName(url, number, modern);
  if (modern)
    for (const char c : fileName.Whole()) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && !std::strchr("?*:\"<>|\\", c));
  const std::string page = PageFolderName(url);
  FUZZ_CHECK(!page.empty() && page.size() <= MAX_PAGE_FOLDER_BYTES && page != "." && page != ".." &&
             page.find('/') == std::string::npos && page.front() != '.');
  const std::string path = JoinOutputPath(folder, fileName, PATH_BUFFER_SIZE - 1, first % 3);
  if (!path.empty()) {
    FUZZ_CHECK(path.size() <= PATH_BUFFER_SIZE - 1);
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    FUZZ_CHECK(path.size() - name.size() >= folder.size() && path.starts_with(folder));
    FUZZ_CHECK(path.size() - name.size() <= folder.size() + 1);
    FUZZ_CHECK(!name.empty() && name.size() <= 255 && name != "." && name != "..");
  }
  CopyBounded(task->m_szLocalPath, path);
  AddHttpPrefix(url, URL_MAX_LENGTH);
  task->SetUrl(url);
  return 0;
}
