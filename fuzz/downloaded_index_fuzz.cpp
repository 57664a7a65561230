// The success logs as the index of pictures already downloaded reads them at
// start: a day file and its companion of whole addresses, either written by
// another version, cut short by a crash or damaged. Whatever they hold, what
// reading them adds, reading them again takes away, to the last entry.
//
// Input: the companion's bytes up to the first NUL, then the day file's.
#include <string>

#include "files/DownloadedIndex.h"
#include "files/LogCompanion.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string path = ScratchFolder() + "2026-1-1.sog";
  WriteWholeFile(CompanionPath(path), input.Field());
  WriteWholeFile(path, input.Rest());
  DownloadedIndex index;
  FUZZ_CHECK(index.AddDayLog(path));
  FUZZ_CHECK(index.Size() <= size / 430);
  FUZZ_CHECK(index.AddDayLog(path, true));
  FUZZ_CHECK(index.Size() == 0);
  return 0;
}
