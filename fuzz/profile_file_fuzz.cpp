// A profile file ("Conf.ini") as found on disk: its keys read the ways the
// program reads them, one key written the way a confirmed dialog writes it,
// and the result read back.
//
// Input: the section, NUL, the key, NUL, the value, NUL, then the file.
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view section = input.Field();
  const std::string_view key = input.Field();
  const std::string_view value = input.Field();
  const std::string_view text = input.Rest();

  const std::string path = ScratchFolder() + "Conf.ini";
  WriteWholeFile(path, text);
  const ProfileFile loaded = ProfileFile::Load(path);
  FUZZ_CHECK(loaded.Text() == text);
  loaded.Find(section, key);
  loaded.GetInt(section, key, 5000);
  FUZZ_CHECK(loaded.GetString(section, key, "/", 260).size() <= 259);

  ProfileFile edited = loaded;
  const bool set = edited.Set(section, key, value);
  FUZZ_CHECK(set == WriteProfileString(path, section, key, value));
  const ProfileFile written = ProfileFile::Load(path);
  FUZZ_CHECK(written.Text() == edited.Text());
  if (set) {
    // What was written reads back as written.
    FUZZ_CHECK(written.Find(section, key) == std::string(value));
  } else {
    FUZZ_CHECK(written.Text() == text);
  }
  return 0;
}
