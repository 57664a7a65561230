// The settings files of the program directory as found at start: Conf.ini
// and the two keyword files read, and the keyword lists as the filter list
// editor saves them read back the same.
//
// Input: IncludeKey.ini, NUL, ExcludeKey.ini, NUL, then Conf.ini.
#include <string>
#include <vector>

#include "core/PictureTask.h"
#include "fuzz/FuzzInput.h"
#include "settings/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view include = input.Field();
  const std::string_view exclude = input.Field();
  const std::string_view conf = input.Rest();

  SetProgramDir(ScratchFolder());
  WriteWholeFile(g_strProgramDir + "IncludeKey.ini", include);
  WriteWholeFile(g_strProgramDir + "ExcludeKey.ini", exclude);
  WriteWholeFile(g_strProgramDir + "Conf.ini", conf);
  ResetSettings();
  LoadSettings();
  for (const std::string& folder : g_strOutputDir) FUZZ_CHECK(folder.size() <= PATH_BUFFER_SIZE - 1);

  std::vector<KeywordEntry> includeEntries;
  std::vector<KeywordEntry> excludeEntries;
  FUZZ_CHECK(ReadKeywordEntries("IncludeKey.ini", includeEntries));
  FUZZ_CHECK(ReadKeywordEntries("ExcludeKey.ini", excludeEntries));
  FUZZ_CHECK(g_IncludeKeys == ActiveKeywords(includeEntries));
  FUZZ_CHECK(g_ExcludeKeys == ActiveKeywords(excludeEntries));

  SaveKeywordLists(includeEntries, excludeEntries);
  std::vector<KeywordEntry> reread;
  FUZZ_CHECK(ReadKeywordEntries("IncludeKey.ini", reread) && reread == includeEntries);
  FUZZ_CHECK(ReadKeywordEntries("ExcludeKey.ini", reread) && reread == excludeEntries);
  return 0;
}
