// The preview's decode of a very large JPEG, stored plain and progressive:
// time and memory of reading it at the size the pane draws it (libjpeg at its
// own reduced scale), from a row's selection to the pane showing it (the
// decode on the pane's thread, the result posted back), against Qt's scaled
// read and against reading it whole.
//
//   cmake --build build --target preview_bench && build/bench/preview_bench [megapixels]
//
// Prints one line per way of reading: median and best of 5 rounds in
// milliseconds, and the growth of the process's peak memory during the rounds;
// then whether the preview met its target (150 ms) and the load average.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/PhotoLike.h"
#include "core/Category.h"
#include "ui/ImgView.h"
#include "ui/PictureReader.h"

namespace {

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns the median in milliseconds.
template <typename Read>
double Measure(const char* what, Read read) {
  const long before = PeakRssKiB();
  std::vector<double> ms;
  QSize got;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    const QImage image = read();
    ms.push_back(timer.nsecsElapsed() / 1e6);
    got = image.size();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s %5dx%-5d median %7.1f ms  best %7.1f ms  peak memory +%ld MiB\n", what, got.width(),
              got.height(), ms[2], ms[0], (PeakRssKiB() - before) / 1024);
  return ms[2];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The picture stored plain and progressive, as a camera would.
bool MakePictures(const QString& path, const QString& progressivePath, int width, int height) {
  const QImage image = PhotoLikePicture(width, height);
  QImageWriter progressive(progressivePath, "jpeg");
  progressive.setQuality(92);
  progressive.setProgressiveScanWrite(true);
  return image.save(path, "JPG", 92) && progressive.write(image);
}

}  // namespace

int main(int argc, char** argv) {
  const double megapixels = argc > 1 ? std::atof(argv[1]) : 50.0;
  const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 3 / 2));
  const int height = static_cast<int>(megapixels * 1e6 / width);
  QTemporaryDir dir;
  const QString path = dir.filePath("large.jpg");
  const QString progressivePath = dir.filePath("large-progressive.jpg");
  // Made by a child process, so that the whole picture it holds does not count in this one's peak memory.
  const pid_t child = fork();
  if (child == 0) _exit(MakePictures(path, progressivePath, width, height) ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("%s: %dx%d (%.1f megapixels), %.1f MiB; progressive %.1f MiB\n", qPrintable(path), width, height,
              width * double(height) / 1e6, QFileInfo(path).size() / 1048576.0,
              QFileInfo(progressivePath).size() / 1048576.0);
  std::printf("peak memory before reading: %ld MiB\n", PeakRssKiB() / 1024);

  // The pane of an 800 x 600 window: about 690 x 450 below the caption band.
  const QRect area(0, 22, 690, 450);
  {
    QSize size;
    ReadPicture(path, area, false, size);  // once untimed: the first read also pays for the library's first use
  }
  const double preview = Measure("preview (drawn size)", [&] {
    QSize size;
    return ReadPicture(path, area, false, size);
  });
  Measure("preview, full view", [&] {
    QSize size;
    return ReadPicture(path, area, true, size);
  });
  Measure("preview, progressive", [&] {
    QSize size;
    return ReadPicture(progressivePath, area, false, size);
  });
  // The pane itself: from the request to the picture in hand on the window's thread.
  g_nCategory = CAT_DOWNLOADED_TODAY;
  CImgView view;
  view.resize(area.width(), area.height() + area.top());
  const double shown = Measure("pane, selected to shown", [&] {
    QEventLoop loop;
    QObject::connect(&view, &CImgView::loadEnded, &loop, &QEventLoop::quit);
    view.ClearPicture();
    view.LoadPicture(path.toStdString());
    loop.exec();
    return view.DecodedPicture();
  });
  Measure("Qt's reader, scaled", [&] {
    QImageReader reader(path);
    reader.setScaledSize(QSize(606, 450));
    return reader.read();
  });
  Measure("whole picture (for scale)", [&] {
    QImageReader reader(path);
    reader.setAllocationLimit(1024);
    return reader.read();
  });
  std::printf("target: a preview within 150 ms: %s (decode %.1f ms, selected to shown %.1f ms)\n",
              std::max(preview, shown) < 150 ? "met" : "not met", preview, shown);
  std::printf("load average (1, 5, 15 min) at the end: %s\n", LoadAverage().c_str());
  return 0;
}
