#include "app/cli/CliRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/HeadlessHost.h"
#include "app/cli/SignalWatcher.h"
#include "core/BuildSettings.h"
#include "settings/Settings.h"
#include "engine/AddressRules.h"
#include "engine/PageQueue.h"
#include "engine/DownloadEngine.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "platform/PictureMessage.h"
#include "files/DownloadLog.h"
#include "platform/UrlSplitter.h"

namespace {

const char kUsage[] =
    "Usage: corvidane-cli [--program-dir DIR] [--out DIR] [--design-scan] [--page URL]... [--picture URL]... [URL]...\n"
    "Grabs pictures without a window, with the settings, keyword files and logs of the\n"
    "program directory (the executable's folder unless --program-dir names another).\n"
    "  --page URL      search a page for pictures (the keyword filters apply)\n"
    "  --picture URL   download one picture (no keyword filter)\n"
    "  --out DIR       save into DIR for this run (Conf.ini is not changed)\n"
    "  --design-scan   pages give each img tag's src value alone, as with ModernPictures=0\n"
    "                  (srcset and lazy-loading attributes unread; Conf.ini is not changed)\n"
    "  URL             a picture when its path names a .jpg, .gif, .bmp or .jpeg file, else a page\n"
    "  --version       print the version of Corvidane and end\n"
    "When a picture or a log record cannot be written (a full disk, a read-only or\n"
    "removed folder), no further download starts: the running ones are ended, the\n"
    "reason goes to stderr once, and the count of pictures not started is printed.\n"
    "Exit status: 0 when every download succeeded, 1 when any did not, 2 on a usage error.\n";

struct Job {
  bool picture;
  std::string url;
};

struct Options {
  std::string programDir;
  std::string outDir;
  bool designScan = false;
  std::vector<Job> jobs;
};

bool LooksLikePicture(const std::string& url) {
  SplitUrl parts;
  return ParseUrl(url, parts) && IsPictureUrl(parts.object);
}

// 0 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return !out.empty();
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--version") {
      std::printf("corvidane-cli (Corvidane) %s\n", PROJECT_VERSION);
      return -1;
    }
    std::string v;
    if (arg == "--program-dir") {
      if (!value(options.programDir)) return 2;
    } else if (arg == "--out") {
      if (!value(options.outDir)) return 2;
    } else if (arg == "--design-scan") {
      options.designScan = true;
    } else if (arg == "--page" || arg == "--picture") {
      if (!value(v)) return 2;
      options.jobs.push_back({arg == "--picture", v});
    } else if (arg.rfind("-", 0) == 0) {
      std::fprintf(stderr, "corvidane-cli: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      options.jobs.push_back({LooksLikePicture(arg), arg});
    }
  }
  return options.jobs.empty() ? 2 : 0;
}

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

// The live line on a terminal: rewritten in place, cleared before a result line.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : m_enabled(enabled) { m_clock.start(); }
  bool Enabled() const { return m_enabled; }
  void Clear() {
    if (m_shown) std::fputs("\r\033[K", stdout);
    m_shown = false;
  }
  void Show(const std::string& text, bool force = false) {
    if (!m_enabled || (!force && m_shown && m_clock.elapsed() < 100)) return;
    m_clock.restart();
    std::printf("\r\033[K%s", text.c_str());
    std::fflush(stdout);
    m_shown = true;
  }

 private:
  bool m_enabled;
  bool m_shown = false;
  QElapsedTimer m_clock;
};

}  // namespace

int RunCli(int argc, char** argv) {
  Options options;
  if (const int status = ParseArguments(argc, argv, options); status != 0) {
    if (status == 2) std::fputs(kUsage, stderr);
    return status < 0 ? 0 : status;
  }

  SignalWatcher watcher;
  if (!watcher.Running()) return 1;
  // Qt's plain event dispatcher wakes the loop far less often than the glib
  // one for the many small messages a page grab posts.
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);
  // The logs keep full paths, so that the window can later find what was saved.
  auto absolute = [](const std::string& path) {
    std::error_code ignored;
    return path.empty() ? path : std::filesystem::absolute(path, ignored).lexically_normal().string();
  };
  options.programDir = absolute(options.programDir);
  options.outDir = absolute(options.outDir);
  if (!options.programDir.empty() && !MakeFolders(options.programDir)) {
    std::fprintf(stderr, "corvidane-cli: cannot use the program directory %s\n", options.programDir.c_str());
    return 2;
  }
  SetUpProgramFiles(options.programDir);
  if (options.designScan) g_bModernPictures = 0;
  if (!options.outDir.empty()) {
    if (!MakeFolders(options.outDir)) {
      std::fprintf(stderr, "corvidane-cli: cannot use the output folder %s\n", options.outDir.c_str());
      return 2;
    }
    g_strOutputDir[0] = options.outDir;
  }

  HeadlessHost host;
  DownloadEngine engine(host, ProgramDownloadSettings());
  const bool terminal = isatty(STDOUT_FILENO);
  ProgressLine progress(terminal);
  bool anyFailed = false;
  bool interrupted = false;
  bool faulted = false;
  size_t notStarted = 0;

  QObject::connect(&engine, &DownloadEngine::downloadEnded, [&](int result, const QByteArray& url, const QByteArray& path) {
    progress.Clear();
    if (result != DL_OK) anyFailed = true;
    std::printf("%s\t%s\t%s\n", result == DL_OK ? "OK" : ErrorStatusText(result), url.constData(), path.constData());
    if (terminal) std::fflush(stdout);  // the user watches the lines as downloads end
  });
  QObject::connect(&engine, &DownloadEngine::stateChanged, [&] {
    if (engine.IsIdle()) {
      QCoreApplication::quit();
      return;
    }
    if (progress.Enabled())
      progress.Show(host.PaneText(PANE_MESSAGE) + "  tasks:" + std::to_string(engine.TaskCount()) +
                  "  pages waiting:" + std::to_string(g_PageQueue.size()));
  });

  // Queued: the engine is in the middle of handling a result when it tells.
  QObject::connect(
      &engine, &DownloadEngine::localFault, &engine,
      [&](int error, const QByteArray& folder) {
        progress.Clear();
        std::fprintf(stderr, "corvidane-cli: cannot write to %s: %s; no further download starts\n",
                     folder.constData(), std::strerror(error));
        faulted = true;
        notStarted += engine.Abort();
        if (engine.IsIdle()) QCoreApplication::quit();
      },
      Qt::QueuedConnection);

  QSocketNotifier interrupt(watcher.InterruptFd(), QSocketNotifier::Read);
  QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
    char c;
    [[maybe_unused]] ssize_t n = read(watcher.InterruptFd(), &c, 1);
    interrupted = true;
    engine.Abort();
    if (engine.IsIdle()) QCoreApplication::quit();
  });

  engine.StartWorkers();
  int posted = 0;
  for (const Job& job : options.jobs) {
    if (job.picture) {
      auto task = MakePictureTask(job.url);
      if (!task) {
        std::fprintf(stderr, "corvidane-cli: address longer than %zu characters: %s\n", URL_MAX_LENGTH, job.url.c_str());
        anyFailed = true;
        continue;
      }
      PostPictureFound(&engine, 0, std::move(task));
    } else {
      g_PageQueue.push_back(job.url);
      PostMessageTo(&engine, WM_PAGE_QUEUE, 0, 0);
    }
    ++posted;
  }
  if (posted > 0) app.exec();

  engine.Shutdown();
  progress.Clear();
  std::printf("Download picture:%d; Error:%d\n", engine.Downloaded(), engine.Failed());
  if (faulted) std::printf("Not started:%zu\n", notStarted);
  std::fflush(stdout);
  return (anyFailed || interrupted || faulted) ? 1 : 0;
}
