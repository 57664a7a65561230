// The index of pictures already downloaded, with a long history: a Log folder
// of success records (1 000 000 by default, spread over day files as a
// year's grabbing would be, one in a hundred with an address too long for
// its record), read as the program reads it at start. Prints Markdown:
// how long the window's thread is held (listing the logs), how long until
// the index is ready, its memory, and lookups per second.
//
//   downloaded_index_bench [RECORDS [DAYS [FOLDER]]]
//
// FOLDER (default: a new folder under $TMPDIR, removed afterwards) gets the
// Log folder; the records take 430 bytes each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "engine/PictureHistory.h"
#include "files/DownloadLog.h"
#include "files/LogCompanion.h"
#include "platform/WindowMessage.h"

namespace {

std::string Url(size_t n) {
  // Addresses as galleries give them: a host, a path, a number.
  std::string url = "http://img" + std::to_string(n % 97) + ".example.org/galleries/" + std::to_string(n / 1000) +
                    "/photo_" + std::to_string(n) + ".jpg";
  if (n % 100 == 7) url += "?sig=" + std::string(180, static_cast<char>('a' + n % 26));
  return url;
}

std::string Folder(size_t n) { return "/home/user/Pictures/grab" + std::to_string(n % 5); }

// Writes the day files directly, record after record, as the program lays them out.
bool WriteLogs(const std::string& logDir, size_t records, size_t days) {
  const size_t perDay = (records + days - 1) / days;
  size_t n = 0;
  for (size_t day = 0; day < days && n < records; ++day) {
    std::tm when{};
    when.tm_year = 100 + static_cast<int>(day / 365);
    when.tm_yday = static_cast<int>(day % 365);
    when.tm_mon = static_cast<int>(day % 365 / 31);
    when.tm_mday = static_cast<int>(day % 365 % 31) + 1;
    const std::string path = logDir + LogFileName(when, ".sog");
    std::string bytes, companion;
    for (size_t i = 0; i < perDay && n < records; ++i, ++n) {
      SuccessLogRecord r;
      std::memset(&r, 0, sizeof(r));
      std::memcpy(r.m_szTime, "12:00:00", 8);
      const std::string url = Url(n), local = Folder(n) + "/photo_" + std::to_string(n) + ".jpg";
      std::memcpy(r.m_szUrl, url.data(), std::min(url.size(), sizeof(r.m_szUrl) - 1));
      std::memcpy(r.m_szLocalPath, local.data(), std::min(local.size(), sizeof(r.m_szLocalPath) - 1));
      bytes.append(reinterpret_cast<const char*>(&r), sizeof(r));
      if (url.size() >= sizeof(r.m_szUrl)) companion += std::to_string(i + 1) + "\t" + url + "\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
    if (!companion.empty()) std::ofstream(CompanionPath(path), std::ios::binary) << companion;
  }
  return n == records;
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

// Takes the index when it arrives, as the engine does.
class Receiver : public QObject {
 public:
  PictureHistory* history = nullptr;
  bool event(QEvent* e) override {
    auto* m = dynamic_cast<WindowMessage*>(e);
    if (!m || m->message() != WM_DOWNLOADED_INDEX) return QObject::event(e);
    history->OnLoaded(reinterpret_cast<DownloadedIndex*>(m->TakeLParam()));
    QCoreApplication::quit();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
  const size_t days = argc > 2 ? std::stoul(argv[2]) : 1000;
  QTemporaryDir temp;
  const std::string base = argc > 3 ? std::string(argv[3]) : temp.path().toStdString();
  g_strLogDir = base + "/Log/";
  std::error_code error;
  std::filesystem::create_directories(g_strLogDir, error);
  if (error) return 1;

  QElapsedTimer clock;
  clock.start();
  if (!WriteLogs(g_strLogDir, records, days)) return 1;
  const double writeSeconds = clock.nsecsElapsed() / 1e9;
  const long rssBefore = StatusKiB("VmRSS:");

  // As at the program's start: the window's thread lists the logs and goes on;
  // the index comes back as a message.
  Receiver window;
  PictureHistory history(&window);
  window.history = &history;
  clock.restart();
  history.Load();
  const double heldSeconds = clock.nsecsElapsed() / 1e9;
  app.exec();
  const double readySeconds = clock.nsecsElapsed() / 1e9;
  if (!history.Ready()) return 1;
  const long rssAfter = StatusKiB("VmRSS:");

  // Lookups: every recorded picture in its folder (found), then as many in a
  // folder where none went (not found).
  std::vector<std::pair<std::string, std::string>> probes;
  const size_t probeCount = std::min<size_t>(records, 200000);
  std::mt19937_64 random(7);
  for (size_t i = 0; i < probeCount; ++i) {
    const size_t n = random() % records;
    probes.emplace_back(Folder(n), Url(n));
  }
  size_t found = 0;
  clock.restart();
  for (const auto& [folder, url] : probes) found += history.Contains(folder, url) ? 1 : 0;
  const double hitSeconds = clock.nsecsElapsed() / 1e9;
  size_t wrong = 0;
  clock.restart();
  for (const auto& [folder, url] : probes) wrong += history.Contains(folder + "-new", url) ? 1 : 0;
  const double missSeconds = clock.nsecsElapsed() / 1e9;

  // The table alone, built on this thread: its size and its build time.
  clock.restart();
  const DownloadedIndex table = DownloadedIndex::FromLogs(DownloadedIndex::ListDayLogs(g_strLogDir));
  const double buildSeconds = clock.nsecsElapsed() / 1e9;

  std::printf("## Index of pictures already downloaded\n\n");
  std::printf("- %zu success records in %zu day files (%.0f MiB of logs, written in %.1f s, so in the page cache)\n",
              records, days, records * sizeof(SuccessLogRecord) / 1048576.0, writeSeconds);
  std::printf("\n| measure | value |\n| --- | ---: |\n");
  std::printf("| window's thread held at start (listing the logs) | %.1f ms |\n", heldSeconds * 1e3);
  std::printf("| index ready (read in its own thread) | %.2f s |\n", readySeconds);
  std::printf("| index built on one thread | %.2f s (%.1f million records/s) |\n", buildSeconds,
              records / buildSeconds / 1e6);
  std::printf("| index memory (the table of %zu entries) | %.1f MiB |\n", table.Size(),
              table.MemoryBytes() / 1048576.0);
  std::printf("| process memory added (RSS) | %.1f MiB |\n", (rssAfter - rssBefore) / 1024.0);
  std::printf("| lookups of recorded pictures | %.1f million/s (%zu of %zu found) |\n", probeCount / hitSeconds / 1e6,
              found, probeCount);
  std::printf("| lookups of new pictures | %.1f million/s (%zu of %zu wrongly found) |\n",
              probeCount / missSeconds / 1e6, wrong, probeCount);
  return found == probeCount && wrong == 0 ? 0 : 1;
}
