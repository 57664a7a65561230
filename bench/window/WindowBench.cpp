// The main window under load, offscreen: a Download list of 10 000 waiting
// tasks while ten workers stream 1 MiB pictures from a loopback server (a
// progress message per 8 KiB chunk), with a 10 ms timer measuring how late the
// event loop serves it; the list sorted by one and by three columns; and rows
// of very large pictures selected one after another in a day of successes,
// the same timer measuring the window thread while the preview decodes them.
// Prints a Markdown report on stdout.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/frame/MainFrame.h"
#include "bench/PhotoLike.h"
#include "core/BoundedText.h"
#include "files/DownloadLog.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "core/PictureTask.h"
#include "engine/DownloadEngine.h"
#include "platform/PictureMessage.h"
#include "support/Gate.h"
#include "support/ScriptedServer.h"
#include "ui/ImgView.h"
#include "ui/MyTreeView.h"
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

struct PreviewRun {
  int pictures = 0, megapixels = 0, selections = 0, shown = 0, intervalMs = 0;
  std::vector<double> late;
  double uiCpuS = 0, ranS = 0;
};

// A day of successes whose rows are very large JPEGs, selected one after
// another: the first half every intervalMs, a selection made while the one
// before is still decoding dropping it, as a user going down the list does;
// the second half each as soon as the one before is shown.
bool RunPreview(const QString& tmp, bool quick, PreviewRun& run) {
  QTemporaryDir dir(tmp + "/corvidane-preview-XXXXXX");
  if (!dir.isValid()) return false;
  const std::string root = dir.path().toStdString() + "/";
  const int width = quick ? 3000 : 8660, height = quick ? 2000 : 5773;  // 6 or 50 megapixels
  run.pictures = 4;
  run.megapixels = width * height / 1000000;
  run.intervalMs = EnvInt("WINDOW_BENCH_SELECT_MS", 100);
  const int rows = quick ? 12 : 40;
  QDir().mkpath(dir.filePath("Log"));
  std::string log;
  for (int i = 0; i < run.pictures; ++i) {
    const QString path = dir.filePath(QString("big%1.jpg").arg(i));
    if (!PhotoLikePicture(width, height, 60 + 40 * i).save(path, "JPG", 92)) return false;
  }
  for (int i = 0; i < rows; ++i) {
    SuccessLogRecord r{};
    CopyBounded(r.m_szTime, "09:00:00");
    CopyBounded(r.m_szUrl, "http://127.0.0.1/big.jpg");
    CopyBounded(r.m_szLocalPath, root + "big" + std::to_string(i % run.pictures) + ".jpg");
    log.append(reinterpret_cast<const char*>(&r), sizeof(r));
  }
  QFile logFile(dir.filePath("Log/2004-5-12.sog"));
  if (!logFile.open(QIODevice::WriteOnly) || logFile.write(log.data(), static_cast<qint64>(log.size())) != static_cast<qint64>(log.size()))
    return false;
  logFile.close();

  auto frame = std::make_unique<CMainFrame>(root);
  frame->resize(1024, 768);
  frame->show();
  QTreeWidgetItem* day = frame->TreeView()->FindCategory("Downloaded");
  for (int i = 0; day && i < day->childCount(); ++i)
    if (day->child(i)->text(0) == "2004-5-12.sog") day = day->child(i);
  if (!day) return false;
  frame->TreeView()->setCurrentItem(day);
  CUrlListView& list = *frame->ListView();
  if (list.GetItemCount() != rows) return false;
  LatencyProbe probe;
  QTimer select;
  QObject::connect(&select, &QTimer::timeout, [&] {
    list.SelectItem(run.selections++);
    if (run.selections == rows / 2) select.stop();
  });
  QObject::connect(frame->ImageView(), &CImgView::loadEnded, [&](bool loaded) {
    run.shown += loaded ? 1 : 0;
    if (run.selections >= rows / 2 && run.selections < rows) list.SelectItem(run.selections++);
  });
  QElapsedTimer clock;
  clock.start();
  const double cpuBefore = ThreadCpuSeconds();
  probe.Start();
  select.start(run.intervalMs);
  // Until the last row is selected and the pane has answered it.
  while ((run.selections < rows || !frame->ImageView()->IsIdle()) && clock.elapsed() < 600000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  probe.Stop();
  run.ranS = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  run.uiCpuS = ThreadCpuSeconds() - cpuBefore;
  run.late = probe.Samples();
  return run.selections == rows;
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
  // Waits for events (the probe's timer wakes it every 10 ms); the overload
  // with a time limit would ignore WaitForMoreEvents and spin.
  while (clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

  PreviewRun preview;
  if (!RunPreview(tmp, quick, preview)) {
    std::fprintf(stderr, "the preview run failed\n");
    return 1;
  }
  const double previewP99 = Percentile(preview.late, 0.99);
  std::printf("\nA day of %d successes, %d JPEGs of %d megapixels, half the rows selected one every %d ms, then "
              "each as soon as the one before was shown: %d selections, %d pictures shown (the others dropped by the "
              "next selection). The window thread used %.2f s of CPU in %.2f s.\n\n",
              preview.selections, preview.pictures, preview.megapixels, preview.intervalMs, preview.selections,
              preview.shown, preview.uiCpuS, preview.ranS);
  std::printf("| 10 ms timer while big pictures are selected | samples | median late ms | p99 late ms | max late ms | target |\n"
              "| --- | ---: | ---: | ---: | ---: | --- |\n");
  std::printf("| lateness | %zu | %.1f | %.1f | %.1f | p99 < 50 ms |\n", preview.late.size(), Percentile(preview.late, 0.5),
              previewP99, preview.late.empty() ? 0.0 : *std::max_element(preview.late.begin(), preview.late.end()));
  const bool met = !late.empty() && p99 < 50 && Percentile(threeColumns.wallMs, 0.5) < 200 && !preview.late.empty() &&
                   previewP99 < 50;
  std::printf("\nTargets %s.\n", met ? "met" : "not met");
  return 0;
}
