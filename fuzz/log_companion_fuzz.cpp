// A day log's companion file of whole addresses as the views find it beside
// the records (cut by a crash, damaged, written by another program): loaded
// once for a record count, then asked for the whole address of records whose
// fields read one way or another. An answer is the field itself or a line
// that continues it.
//
// Input: one byte for the record count (the records asked about), the field
// the records hold, NUL, then the companion file's bytes.
#include <string>

#include "files/LogCompanion.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int asked = input.Byte();
  const std::string field(input.Field());
  const std::string logPath = ScratchFolder() + "2026-1-1.sog";
  WriteWholeFile(CompanionPath(logPath), input.Rest());

  const LogCompanion companion = LogCompanion::Load(logPath, asked);
  for (int index = -1; index <= asked; ++index) {
    const std::string_view url = companion.Url(index, field);
    FUZZ_CHECK(url.substr(0, field.size()) == field);
    if (url.size() != field.size()) FUZZ_CHECK(url.find('\n') == std::string_view::npos);
  }
  return 0;
}
