// A day's download log as the job list finds it in the Log folder (written
// by another version, cut short by a crash, damaged): read as successes and
// as failures, newest first as the views read it and oldest first, each
// record's texts taken within their fields.
//
// Input: the file's bytes.
#include <functional>
#include <string>

#include "core/BoundedText.h"
#include "files/DownloadLog.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename Record>
void ReadBothWays(const std::string& path, size_t size,
                  bool (*read)(const std::string&, const std::function<void(int, const Record&)>&, LogOrder,
                               const std::function<void()>&)) {
  const int records = static_cast<int>(size / sizeof(Record));
  for (const LogOrder order : {LogOrder::OldestFirst, LogOrder::NewestFirst}) {
    int last = order == LogOrder::OldestFirst ? 0 : records + 1;
    const bool opened = read(
        path,
        [&](int index, const Record& record) {
          // 1-based, each record once, in the order asked for.
          FUZZ_CHECK(index >= 1 && index <= records);
          FUZZ_CHECK(order == LogOrder::OldestFirst ? index > last : index < last);
          last = index;
          FUZZ_CHECK(BoundedView(record.m_szTime).size() <= sizeof(record.m_szTime));
          BoundedView(record.m_szUrl);
          BoundedView(record.m_szLocalPath);
        },
        order, {});
    FUZZ_CHECK(opened);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string path = ScratchFolder() + "2026-1-1.log";
  WriteWholeFile(path, input.Rest());
  ReadBothWays<SuccessLogRecord>(path, size, &ReadSuccessLog);
  ReadBothWays<ErrorLogRecord>(path, size, &ReadErrorLog);
  ReadErrorLog(
      path,
      [](int, const ErrorLogRecord& record) {
        ErrorStatusText(record.m_nResult);
        ErrorStatusImage(record.m_nResult);
      },
      LogOrder::NewestFirst, {});
  return 0;
}
