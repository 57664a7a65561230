// The main window under load, offscreen: a Download list of 10 000 waiting
// tasks while ten workers stream 1 MiB pictures from a loopback server (a
// progress message per 8 KiB chunk), with a 10 ms timer measuring how late the
// event loop serves it; and the list sorted by one and by three columns.
// Prints a Markdown report on stdout.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "core/PictureTask.h"
#include "engine/DownloadEngine.h"
#include "platform/PictureMessage.h"
#include "support/Gate.h"
#include "support/ScriptedServer.h"
#include "ui/UrlListView.h"

namespace {

constexpr int kWorkers = 10;
constexpr int kTimerMs = 10;
constexpr size_t kPictureBytes = 1 << 20;
constexpr int kSortRepeats = 5;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// CPU seconds of the calling thread: on a shared machine the window's own cost, apart from waiting.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

// How late a 10 ms timer fires, re-armed each time it does.
class LatencyProbe {
 public:
  void Start() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      m_samples.push_back(static_cast<double>(m_clock.nsecsElapsed() - m_due) / 1e6);
      Arm();
    });
    m_clock.start();
    Arm();
  }
  void Stop() { m_timer.stop(); }
  const std::vector<double>& Samples() const { return m_samples; }

 private:
  void Arm() {
    m_due = m_clock.nsecsElapsed() + qint64{kTimerMs} * 1000000;
    m_timer.start(kTimerMs);
  }
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_due = 0;
  std::vector<double> m_samples;
};

struct Timing {
  std::vector<double> wallMs, cpuMs;
};

// One sort, the layout and repaint it causes included.
void TimeSort(CUrlListView& list, int column, bool add, Timing* timing) {
  QElapsedTimer clock;
  clock.start();
  const double cpu = ThreadCpuSeconds();
  list.SortByColumn(column, add);
  QApplication::processEvents();
  if (!timing) return;
  timing->wallMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  timing->cpuMs.push_back((ThreadCpuSeconds() - cpu) * 1e3);
}

void SortRow(const char* what, const Timing& t, const char* target) {
  std::printf("| %s | %.1f | %.1f | %.1f | %s |\n", what, Percentile(t.wallMs, 0.5),
              *std::max_element(t.wallMs.begin(), t.wallMs.end()), Percentile(t.cpuMs, 0.5), target);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool quick = EnvInt("BENCH_QUICK", 0) == 1;
  const int waiting = EnvInt("WINDOW_BENCH_TASKS", 10000);
  const int seconds = EnvInt("WINDOW_BENCH_SECONDS", quick ? 2 : 8);

  // The pictures go to memory where there is a RAM disk: the disk is not what is measured.
  const QString tmp = qEnvironmentVariable("BENCH_TMPDIR", QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath());
  QTemporaryDir programDir(tmp + "/corvidane-window-XXXXXX");
  if (!programDir.isValid()) return 1;
  const std::string root = programDir.path().toStdString() + "/";

  // Every picture is held until the list is full, then streamed whole.
  Gate gate;
  const std::string picture = HttpResponse("200 OK", std::string(kPictureBytes, 'p'));
  // The server stands for another machine: its threads yield the CPU to the program's own.
  ScriptedServer server([&](ScriptedConnection& c, const std::string&) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    gate.Wait();
    c.Send(picture);
  });

  g_nCategory = CAT_DOWNLOAD;
  auto frame = std::make_unique<CMainFrame>(root);
  g_strOutputDir[0] = root;
  frame->resize(1024, 768);
  frame->show();
  CUrlListView& list = *frame->ListView();

  int ended = 0;
  long progress = 0;
  QObject::connect(frame->Engine(), &DownloadEngine::downloadEnded, [&](int, const QByteArray&, const QByteArray& path) {
    ++ended;
    unlink(path.constData());  // only the traffic matters, not the disk
  });
  QObject::connect(frame->Engine(), &DownloadEngine::downloadProgress, [&](int, int) { ++progress; });

  // Varied texts in every column the sorts take.
  std::mt19937 random(14122026);
  const int total = waiting + kWorkers;
  for (int i = 0; i < total; ++i) {
    const std::string url = server.Url("/gallery/" + std::to_string(random() % 100000) + "/p" + std::to_string(i) + ".jpg");
    PostPictureFound(frame->Engine(), 0,
                     MakePictureTask(url, static_cast<int16_t>(random() % 4000), static_cast<int16_t>(random() % 4000),
                                     static_cast<int16_t>(random() % 30000)));
  }
  QElapsedTimer clock;
  clock.start();
  while (list.GetItemCount() < total && clock.elapsed() < 120000) QApplication::processEvents();
  const double fillMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  if (list.GetItemCount() < total) {
    std::fprintf(stderr, "the list did not fill: %d of %d rows\n", list.GetItemCount(), total);
    gate.OpenAll();
    return 1;
  }

  // Sorts of the full list: by URL alone; by File Name, URL and Size.
  Timing oneColumn, threeColumns;
  for (int i = 0; i < kSortRepeats; ++i) TimeSort(list, 2, false, &oneColumn);
  TimeSort(list, 0, false, nullptr);
  TimeSort(list, 2, true, nullptr);
  for (int i = 0; i < kSortRepeats; ++i) TimeSort(list, 3, true, &threeColumns);

  // The downloads, measured for a fixed time.
  LatencyProbe probe;
  probe.Start();
  gate.OpenAll();
  clock.restart();
  const double cpuBefore = ThreadCpuSeconds();
  while (clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  probe.Stop();
  const double ranS = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double uiCpuS = ThreadCpuSeconds() - cpuBefore;
  const int rowsLeft = list.GetItemCount();
  frame.reset();

  const std::vector<double>& late = probe.Samples();
  const double p99 = Percentile(late, 0.99);
  std::printf("### Window under load (offscreen)\n\n");
  std::printf("Download list of %d tasks (filled in %.0f ms), then %d s of 1 MiB pictures from 127.0.0.1 with %d "
              "workers: %d pictures, %ld progress messages (%.0f/s), %d rows left. The window thread used %.2f s "
              "of CPU in %.2f s.\n\n",
              total, fillMs, seconds, kWorkers, ended, progress, static_cast<double>(progress) / ranS, rowsLeft, uiCpuS,
              ranS);
  std::printf("| 10 ms timer during the downloads | samples | median late ms | p99 late ms | max late ms | target |\n"
              "| --- | ---: | ---: | ---: | ---: | --- |\n");
  std::printf("| lateness | %zu | %.1f | %.1f | %.1f | p99 < 50 ms |\n\n", late.size(), Percentile(late, 0.5), p99,
              late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()));
  std::printf("| sort of %d rows (%d runs each) | median ms | max ms | median CPU ms | target |\n"
              "| --- | ---: | ---: | ---: | --- |\n", total, kSortRepeats);
  SortRow("by one column (URL)", oneColumn, "");
  SortRow("by three columns (File Name, URL, Size)", threeColumns, "< 200 ms");
  const bool met = !late.empty() && p99 < 50 && Percentile(threeColumns.wallMs, 0.5) < 200;
  std::printf("\nTargets %s.\n", met ? "met" : "not met");
  return 0;
}
