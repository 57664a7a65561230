/*
 * Parses the command line into jobs and per-run setting overrides, lays those over the program
 * directory's settings, and drives a DownloadEngine through a Qt event loop without a window.
 * ParseArguments fills an Options and returns 0, -1 (help or version, exit 0) or 2. RunCli then
 * sets up the SignalWatcher, the folders, the settings and the overrides, in that order. It
 * connects the engine's signals to the result lines and the progress line, posts each job, and
 * runs the loop until the engine reports idle. A write fault or the first Ctrl+C aborts the rest,
 * and the flags gathered on the way pick the exit status.
 */
#include "app/cli/CliRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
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
#include "platform/ProgramDir.h"
#include "platform/UrlSplitter.h"

namespace {

// The usage, naming the program directory in use: dir, or when empty the
// one this copy takes by itself.
std::string Usage(const std::string& dir) {
  // Printed to stdout for --help and to stderr after a usage error.
  return "Usage: corvidane-cli [OPTION]... [--page URL]... [--picture URL]... [URL]...\n"
         "Grabs pictures without a window, with the settings, keyword files and logs of the\n"
         "program directory " +
         (dir.empty() ? ProgramDirectory() : dir) +
         "\n"
         "(--program-dir names another). An option below that names a setting holds for\n"
         "this run only, in place of Conf.ini's value; Conf.ini is not changed.\n"
         "  --page URL      search a page for pictures (the keyword filters apply)\n"
         "  --picture URL   download one picture (no keyword filter)\n"
         "  --out DIR       save into DIR\n"
         "  --include K     only pictures whose address holds the keyword K (repeatable;\n"
         "                  in place of IncludeKey.ini's keywords)\n"
         "  --exclude K     no picture whose address holds the keyword K (repeatable;\n"
         "                  in place of ExcludeKey.ini's keywords)\n"
         "  --min-size KB, --max-size KB\n"
         "                  the size limits of a picture, in kilobytes\n"
         "  --min-width PX, --min-height PX, --max-width PX, --max-height PX\n"
         "                  the dimension limits of a picture, in pixels (0: none)\n"
         "  --skip-downloaded, --no-skip-downloaded\n"
         "                  skip, or not, a picture the logs say the output folder has\n"
         "  --folder-per-page\n"
         "                  put each page's pictures in a folder of its own in the output folder\n"
         "  --design-scan   pages give each img tag's src value alone, as with ModernPictures=0\n"
         "                  (srcset and lazy-loading attributes unread)\n"
         "  --version       print the version of Corvidane and end\n"
         "  --server-connections N  at most N pictures at once from one server (1-10;\n"
         "                  Conf.ini's ServerConnections unless given)\n"
         "  --server-delay MS  a pause of MS milliseconds between the starts of two pictures\n"
         "                  of one server (Conf.ini's ServerDelayMs unless given)\n"
         "  URL             a picture when its path names a picture file, else a page\n"
         "Each result line is the status, the address and the local file, and for a\n"
         "failure why (the server's status, the system's text, the size limit), tab\n"
         "separated. A page that cannot be read gives a line \"Page Error\", why, and its\n"
         "address. A server that answers 429 or 503 is asked again after its Retry-After\n"
         "(else 2, 4, 8 s), at most three times and 60 s in all, while its other pictures wait.\n"
         "When a picture or a log record cannot be written (a full disk, a read-only or\n"
         "removed folder), no further download starts: the running ones are ended, the\n"
         "reason goes to stderr once, and the count of pictures not started is printed.\n"
         "Exit status: 0 when every download succeeded, 1 when any did not or a page could\n"
         "not be read, 2 on a usage error.\n";
}

// A picture job becomes one picture task with no keyword filter; any other job is queued as a page
// to scan.
struct Job {
  bool picture;
  std::string url;
};

// A number option of the run's settings: the option, where its value goes and
// the values it takes.
struct NumberOption {
  const char* name;
  // A variant because some settings are uint32_t and others int; ApplySettingOptions writes
  // through whichever pointer is held, with a cast.
  std::variant<uint32_t*, int*> target;
  // An inclusive range. Low 0 with high kAnyNumber means any uint32_t is accepted, and the error
  // text then asks only for a whole number.
  uint32_t low, high;
};

struct Options {
  std::string programDir;
  std::string outDir;
  bool designScan = false;
  bool help = false;
  std::vector<Job> jobs;
  // The run's settings given on the command line, each over Conf.ini's.
  std::optional<std::vector<std::string>> includeKeys;
  std::optional<std::vector<std::string>> excludeKeys;
  // Keyed by the option exactly as typed, such as "--min-size"; a repeated option keeps its last
  // value.
  std::map<std::string, uint32_t> numbers;  // by option name
  // Empty leaves Conf.ini's value; of the two switches, the last one given wins.
  std::optional<bool> skipDownloaded;
  bool folderPerPage = false;
};

// The upper bound that lets an option take any value a uint32_t holds.
constexpr uint32_t kAnyNumber = std::numeric_limits<uint32_t>::max();

// Options are matched by exact name and applied in this order.
const NumberOption kNumberOptions[] = {
    {"--min-size", &g_nMinSize, 0, kAnyNumber},
    {"--max-size", &g_nMaxSize, 0, kAnyNumber},
    {"--min-width", &g_nMinWidth, 0, kAnyNumber},
    {"--min-height", &g_nMinHeight, 0, kAnyNumber},
    {"--max-width", &g_nMaxWidth, 0, kAnyNumber},
    {"--max-height", &g_nMaxHeight, 0, kAnyNumber},
    // The pace per server for this run.
    {"--server-connections", &g_nServerConnections, 1, SERVER_CONNECTIONS_DEFAULT},
    {"--server-delay", &g_nServerDelayMs, 0, SERVER_DELAY_MAX_MS},
};

// An address ParseUrl cannot split counts as a page.
bool LooksLikePicture(const std::string& url) {
  SplitUrl parts;
  // The command's own addresses: today's picture formats count whatever the settings say.
  return ParseUrl(url, parts) && IsPictureUrl(parts.object, true);
}

// Decimal digits only (no sign), within [option.low, option.high].
bool ParseNumber(const std::string& text, const NumberOption& option, uint32_t& out) {
  // For an unsigned type from_chars takes no sign and no leading space. The end check rejects a
  // tail, so "12k" fails, and "99999999999" fails as out of range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && out >= option.low && out <= option.high;
}

// 0 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and advances past it; false when none is left or it is
    // empty.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return !out.empty();
    };
    // Help is only noted here, so that a --program-dir later on the line still names the directory
    // in the usage. An error found first still returns 2.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // Ends parsing at once; later arguments are not looked at.
    if (arg == "--version") {
      std::printf("corvidane-cli (Corvidane) %s\n", PROJECT_VERSION);
      return -1;
    }
    std::string v;
    const NumberOption* number = nullptr;
    for (const NumberOption& option : kNumberOptions)
      if (arg == option.name) number = &option;
    if (number) {
      uint32_t n = 0;
      if (!value(v) || !ParseNumber(v, *number, n)) {
        // The message depends on whether the option's range is narrower than any uint32_t.
        if (number->low == 0 && number->high == kAnyNumber)
          std::fprintf(stderr, "corvidane-cli: %s takes a whole number\n", arg.c_str());
        else
          std::fprintf(stderr, "corvidane-cli: %s needs a number from %u to %u\n", arg.c_str(), number->low,
                       number->high);
        return 2;
      }
      options.numbers[arg] = n;
    } else if (arg == "--include" || arg == "--exclude") {
      // No message here; the caller follows status 2 with the usage.
      if (!value(v)) return 2;
      auto& keys = arg == "--include" ? options.includeKeys : options.excludeKeys;
      // The first --include or --exclude starts an empty list, so even one keyword replaces the
      // file's whole list; later ones append.
      if (!keys) keys.emplace();
      keys->push_back(v);
    } else if (arg == "--skip-downloaded" || arg == "--no-skip-downloaded") {
      options.skipDownloaded = arg == "--skip-downloaded";
    } else if (arg == "--folder-per-page") {
      options.folderPerPage = true;
    } else if (arg == "--program-dir") {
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
      // A bare argument is a picture when LooksLikePicture says so, else a page.
      options.jobs.push_back({LooksLikePicture(arg), arg});
    }
  }
  if (options.help) {
    std::fputs(Usage(options.programDir).c_str(), stdout);
    return -1;
  }
  // A run with no job at all is a usage error.
  return options.jobs.empty() ? 2 : 0;
}

// The settings the command line gives, over those Conf.ini and the keyword
// files gave; 0, or 2 when the limits they make contradict each other.
int ApplySettingOptions(const Options& options) {
  if (options.includeKeys) g_IncludeKeys = *options.includeKeys;
  if (options.excludeKeys) g_ExcludeKeys = *options.excludeKeys;
  for (const NumberOption& option : kNumberOptions) {
    const auto it = options.numbers.find(option.name);
    if (it == options.numbers.end()) continue;
    // Each value is within its option's range, which its setting holds.
    std::visit([n = it->second](auto* target) { *target = static_cast<std::remove_pointer_t<decltype(target)>>(n); },
               option.target);
  }
  if (options.skipDownloaded) g_bSkipDownloaded = *options.skipDownloaded ? 1 : 0;
  if (options.folderPerPage) g_bFolderPerPage = 1;
  // Only limits the command line touched are its to judge: Conf.ini's own stand as the window keeps them.
  const struct {
    const char* what;
    uint32_t min, max;
    bool zeroIsNone;
  } limits[] = {{"size", g_nMinSize, g_nMaxSize, false},
                {"width", g_nMinWidth, g_nMaxWidth, true},
                {"height", g_nMinHeight, g_nMaxHeight, true}};
  for (const auto& limit : limits) {
    const std::string what = limit.what;
    // Each count is 0 or 1, so the sum says whether either bound of this limit was given.
    const bool given = options.numbers.count("--min-" + what) + options.numbers.count("--max-" + what) > 0;
    if (!given || limit.max >= limit.min || (limit.zeroIsNone && limit.max == 0)) continue;
    std::fprintf(stderr, "corvidane-cli: the max picture %s (%u) is less than the min (%u)\n", limit.what, limit.max,
                 limit.min);
    return 2;
  }
  return 0;
}

// create_directories' error is ignored. Success is judged by is_directory afterwards, so an
// existing folder passes and an existing file at path fails.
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
    // Carriage return, then erase to the end of the line, so the next output starts on a blank
    // line.
    if (m_shown) std::fputs("\r\033[K", stdout);
    m_shown = false;
  }
  void Show(const std::string& text, bool force = false) {
    // Redraws at most once per 100 ms after the first showing, unless forced; nothing is drawn
    // when not on a terminal.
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
  // Maps -1 (help or version done) to exit 0, and passes 2 on.
  if (const int status = ParseArguments(argc, argv, options); status != 0) {
    if (status == 2) std::fputs(Usage(options.programDir).c_str(), stderr);
    return status < 0 ? 0 : status;
  }

  SignalWatcher watcher;
  // The watcher has no thread when a pipe could not be made; the run stops with 1.
  if (!watcher.Running()) return 1;
  // Qt's plain event dispatcher wakes the loop far less often than the glib
  // one for the many small messages a page grab posts.
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);
  // The logs keep full paths, so that the window can later find what was saved.
  auto absolute = [](const std::string& path) {
    std::error_code ignored;
    // Makes, for example, "out/../pics" into the current directory's "pics"; an empty path stays
    // empty and keeps meaning "the default".
    return path.empty() ? path : std::filesystem::absolute(path, ignored).lexically_normal().string();
  };
  options.programDir = absolute(options.programDir);
  options.outDir = absolute(options.outDir);
  if (!options.programDir.empty() && !MakeFolders(options.programDir)) {
    std::fprintf(stderr, "corvidane-cli: cannot use the program directory %s\n", options.programDir.c_str());
    return 2;
  }
  // Must come before the overrides below, which replace the values it loaded rather than being
  // replaced by them.
  SetUpProgramFiles(options.programDir);
  if (options.designScan) g_bModernPictures = 0;
  if (const int status = ApplySettingOptions(options); status != 0) return status;
  if (!options.outDir.empty()) {
    if (!MakeFolders(options.outDir)) {
      std::fprintf(stderr, "corvidane-cli: cannot use the output folder %s\n", options.outDir.c_str());
      return 2;
    }
    // The --out folder replaces the first output folder for this run.
    g_strOutputDir[0] = options.outDir;
  }

  HeadlessHost host;
  DownloadEngine engine(host, ProgramDownloadSettings());
  // Decides both the progress line and the flush after each result line.
  const bool terminal = isatty(STDOUT_FILENO);
  ProgressLine progress(terminal);
  bool anyFailed = false;
  bool interrupted = false;
  bool faulted = false;
  size_t notStarted = 0;
  int64_t skippedRecent = 0;

  QObject::connect(&engine, &DownloadEngine::downloadEnded,
                   [&](int result, const QByteArray& url, const QByteArray& path, const QByteArray& reason) {
    progress.Clear();
    // Any result other than DL_OK makes the exit status 1.
    if (result != DL_OK) anyFailed = true;
    // Status, address and local file, tab separated, followed by the reason for a failure.
    std::printf("%s\t%s\t%s", result == DL_OK ? "OK" : ErrorStatusText(result), url.constData(), path.constData());
    if (result != DL_OK && !reason.isEmpty()) std::printf("\t%s", reason.constData());
    std::fputc('\n', stdout);
    if (terminal) std::fflush(stdout);  // the user watches the lines as downloads end
  });
  QObject::connect(&engine, &DownloadEngine::pageFailed, [&](const QByteArray& address, const QByteArray& reason) {
    progress.Clear();
    anyFailed = true;
    std::printf("Page Error\t%s\t%s\n", reason.constData(), address.constData());
    if (terminal) std::fflush(stdout);
  });
  QObject::connect(&engine, &DownloadEngine::pageSkipped, [&](const QByteArray&, int pictures) {
    // Only summed here; a single line after the loop reports it.
    skippedRecent += pictures;
  });
  QObject::connect(&engine, &DownloadEngine::stateChanged, [&] {
    // The loop ends only here or in the fault and interrupt handlers, once the engine is idle.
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
        // Abort's count of pictures that will not start is added up for the "Not started" line.
        notStarted += engine.Abort();
        // With downloads still ending, the loop keeps running until stateChanged reports idle.
        if (engine.IsIdle()) QCoreApplication::quit();
      },
      Qt::QueuedConnection);

  QSocketNotifier interrupt(watcher.InterruptFd(), QSocketNotifier::Read);
  QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
    char c;
    // Drains the byte so the notifier does not fire again for the same Ctrl+C.
    [[maybe_unused]] ssize_t n = read(watcher.InterruptFd(), &c, 1);
    interrupted = true;
    engine.Abort();
    if (engine.IsIdle()) QCoreApplication::quit();
  });
  QSocketNotifier end(watcher.EndFd(), QSocketNotifier::Read);
  // A second Ctrl+C, SIGTERM or SIGHUP ends the process here, between two events; EndNow does not
  // return.
  QObject::connect(&end, &QSocketNotifier::activated, [&] { watcher.EndNow(); });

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
      // The page goes on the shared queue, and the message tells the engine to take from it.
      g_PageQueue.push_back(job.url);
      PostMessageTo(&engine, WM_PAGE_QUEUE, 0, 0);
    }
    ++posted;
  }
  // The loop runs only when something was posted, because only the engine's state changes end it.
  if (posted > 0) app.exec();

  // The engine is shut down before its counts are read for the summary.
  engine.Shutdown();
  progress.Clear();
  std::printf("Download picture:%d; Error:%d", engine.Downloaded(), engine.Failed());
  if (engine.Skipped() > 0) std::printf("; Skipped:%d", engine.Skipped());
  std::printf("\n");
  if (faulted) std::printf("Not started:%zu\n", notStarted);
  if (skippedRecent > 0)
    std::printf("Skipped:%lld already found on a page earlier in this run\n", static_cast<long long>(skippedRecent));
  std::fflush(stdout);
  // 1 for a failed picture or page, an address refused as too long, an interrupt or a write fault;
  // else 0.
  return (anyFailed || interrupted || faulted) ? 1 : 0;
}
