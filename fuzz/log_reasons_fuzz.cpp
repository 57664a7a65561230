// An error day log's reasons file as the views find it beside the records
// (cut by a crash, damaged, written by another program): loaded once for a
// given record count, then asked for the reason of each record. An answer is
// one line's text: never a line feed, never longer than a line may be, never
// for a record beyond the count.
//
// Input: one byte for the record count, then the reasons file's bytes.
#include <string>

#include "files/LogReasons.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int records = input.Byte();
  const std::string logPath = ScratchFolder() + "2026-1-1.eog";
  WriteWholeFile(ReasonsPath(logPath), input.Rest());

  const LogReasons reasons = LogReasons::Load(logPath, records);
  for (int index = -1; index <= records + 1; ++index) {
    const std::string_view reason = reasons.Reason(index);
    FUZZ_CHECK(reason.find('\n') == std::string_view::npos);
    FUZZ_CHECK(reason.size() < REASON_LINE_MAX);
    if (index < 1 || index > records) FUZZ_CHECK(reason.empty());
  }
  return 0;
}
