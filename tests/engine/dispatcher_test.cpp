#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>

#include "support/Gate.h"
#include "support/LoopbackPort.h"
#include "support/MemoryJobList.h"
#include "support/MessageRecorder.h"
#include "support/PictureFiles.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"
#include "support/TlsCertificates.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "engine/AddressRules.h"
#include "engine/Dispatcher.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "core/Messages.h"
#include "files/DownloadLog.h"
#include "engine/PageQueue.h"
#include "platform/FileBytes.h"
#include "net/UserAgent.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"

namespace {

// A picture server whose answers wait at a gate.
struct HeldServer {
  using Reply = std::function<std::string(const std::string& head)>;
  explicit HeldServer(Reply reply = [](const std::string&) { return HttpResponse("200 OK", "PICTURE"); })
      : answer(std::move(reply)) {}
  ~HeldServer() { gate.OpenAll(); }
  Gate gate;
  Reply answer;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    gate.Wait();
    c.Send(answer(head));
  }};
};

// A server that announces a large body and trickles it until the client goes.
struct TrickleServer {
  ScriptedServer server{[](ScriptedConnection& c, const std::string&) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 400 && c.Send("0123456789"); ++i) c.SleepMs(25);
  }};
};

struct LoggedError {
  int index;
  int result;
  std::string url;
};

std::vector<LoggedError> TodaysErrors() {
  std::vector<LoggedError> out;
  ReadErrorLog(LogFilePath(LocalNow(), ".eog"), [&](int index, const ErrorLogRecord& r) {
    out.push_back({index, r.m_nResult, std::string(BoundedView(r.m_szUrl))});
  });
  return out;
}

std::vector<std::string> TodaysSuccessUrls() {
  std::vector<std::string> out;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"),
                 [&](int, const SuccessLogRecord& r) { out.emplace_back(BoundedView(r.m_szUrl)); });
  return out;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    InsertJobColumns(host.list, CAT_DOWNLOAD);
    outDir = dir.path() + "out";
    mkdir(outDir.c_str(), 0755);
    g_strOutputDir[0] = outDir;
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    firstId = g_nLastTaskId + 1;
  }
  void TearDown() override {
    engine->CancelAll();
    engine.reset();
    g_bSkipDownloaded = 1;
  }
  void Post(const std::string& url, uintptr_t wParam = 0) {
    PostPictureFound(engine.get(), wParam, MakePictureTask(url));
  }
  bool WaitIdle() {
    return ProcessEventsUntil([&] { return engine->IsIdle(); }, 15000);
  }
  // Until n downloads of this test have ended (posted candidates are not yet tasks).
  bool WaitEnded(int n) {
    return ProcessEventsUntil([&] { return engine->Downloaded() + engine->Failed() >= n; }, 15000) && WaitIdle();
  }
  void SelectTask(int64_t id) { host.list.rows[static_cast<size_t>(host.list.FindItemByData(id))].selected = true; }

  TempProgramDir dir;
  MemoryHost host;
  std::string outDir;
  std::unique_ptr<DownloadEngine> engine;
  int32_t firstId = 0;
};

}  // namespace

TEST_F(DispatcherTest, ElevenCandidatesRunTenAtATimeInOrderOfArrival) {
  HeldServer held;
  for (int i = 1; i <= 11; ++i) Post(held.server.Url("/" + std::to_string(i) + ".jpg"));

  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 10; }));
  ProcessEventsUntil([] { return false; }, 200);
  EXPECT_EQ(held.server.Requests().size(), 10u) << "the eleventh must wait for a free slot";
  ASSERT_EQ(host.list.GetItemCount(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(host.list.GetItemData(i), firstId + i);
    EXPECT_EQ(host.list.GetItemText(i, 1), "0");
    EXPECT_EQ(host.list.GetItemText(i, 2), held.server.Url("/" + std::to_string(i + 1) + ".jpg"));
  }

  held.gate.Release(1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 11; }));
  EXPECT_NE(held.server.Requests().back().find("GET /11.jpg "), std::string::npos);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 1; }));
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:1; Error:0");
  EXPECT_EQ(host.list.GetItemCount(), 10);

  held.gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded(), 11);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:11; Error:0");
  EXPECT_EQ(host.list.GetItemCount(), 0);
  EXPECT_EQ(TodaysSuccessUrls().size(), 11u);
}

TEST_F(DispatcherTest, CandidatesAreFilteredDecodedNamedAndPrefixed) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "PIC")));
  g_ExcludeKeys = {"banner"};
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  Post(server.Url("/banner/1.jpg"), 1);  // found on a page: filtered out
  Post(server.Url("/banner/2.jpg"), 0);  // given by the user: no filter
  Post(hostPort + "/a&amp;b.jpg", 0);    // no scheme: prefixed, named before prefixing
  ASSERT_TRUE(WaitEnded(2));
  g_ExcludeKeys.clear();

  // The two downloads run at once: look the records up by address.
  std::map<std::string, std::string> pathOf;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"), [&](int, const SuccessLogRecord& r) {
    pathOf[std::string(BoundedView(r.m_szUrl))] = std::string(BoundedView(r.m_szLocalPath));
  });
  ASSERT_EQ(pathOf.size(), 2u);
  ASSERT_TRUE(pathOf.count(server.Url("/banner/2.jpg")));
  const std::string prefixed = "http://" + hostPort + "/a&b.jpg";
  ASSERT_TRUE(pathOf.count(prefixed));
  const std::string& path = pathOf[prefixed];
  EXPECT_EQ(path.rfind(outDir + "/a&b_", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(DispatcherTest, PauseAndDeleteOfWaitingAndRunningTasks) {
  HeldServer held;
  TrickleServer trickle;
  // Ten slow downloads run and ten more are queued behind them, one for each
  // worker; two more wait.
  for (int i = 1; i <= 20; ++i) Post(trickle.server.Url("/" + std::to_string(i) + ".jpg"));
  Post(held.server.Url("/wait-pause.jpg"));
  Post(held.server.Url("/wait-delete.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return trickle.server.Requests().size() == 10; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 22; }));

  // Waiting: Pause logs "To be Continued", Delete logs nothing.
  SelectTask(firstId + 20);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  SelectTask(firstId + 21);
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.FindItemByData(firstId + 20), -1);
  EXPECT_EQ(host.list.FindItemByData(firstId + 21), -1);
  auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(errors[0].url, held.server.Url("/wait-pause.jpg"));
  EXPECT_EQ(engine->Failed(), 0) << "a paused waiting task is not counted";

  // Running: both Pause and Delete cut the download; the worker's result is logged.
  SelectTask(firstId);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  SelectTask(firstId + 1);
  engine->OnCommand(ID_DELETE);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Failed() == 2; }));
  errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[1].result, DL_CUT);
  EXPECT_EQ(errors[2].result, DL_CUT);
  EXPECT_EQ(errors[2].index, 3);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:0; Error:2");
  // The partial files stay.
  std::vector<std::string> paths;
  ReadErrorLog(LogFilePath(LocalNow(), ".eog"),
               [&](int, const ErrorLogRecord& r) { paths.emplace_back(BoundedView(r.m_szLocalPath)); });
  struct stat st{};
  ASSERT_EQ(stat(paths[1].c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);

  // The held tasks were dropped, so nothing ever asked the held server.
  engine->CancelAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(held.server.Requests().empty());
}

TEST_F(DispatcherTest, PauseOfATaskQueuedBehindADownloadCutsItAtOnce) {
  TrickleServer trickle;
  // Eleven in one turn: the eleventh is queued behind the first worker's download.
  for (int i = 1; i <= 11; ++i) Post(trickle.server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return trickle.server.Requests().size() == 10; }));
  SelectTask(firstId + 10);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  EXPECT_EQ(host.list.FindItemByData(firstId + 10), -1);
  // Ended as a cut download while the ten before it still run.
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Failed() == 1; }, 3000));
  EXPECT_EQ(engine->TaskCount(), 10u);
  const auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(errors[0].url, trickle.server.Url("/11.jpg"));
  engine->CancelAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(trickle.server.Requests().size(), 10u) << "the cut task never reached the server";
}

TEST_F(DispatcherTest, AnIdleWorkerTakesOverATaskQueuedBehindASlowDownload) {
  Gate gate;
  ScriptedServer server([&gate](ScriptedConnection& c, const std::string& head) {
    if (head.find("GET /1.jpg ") == 0) gate.Wait();
    c.Send(HttpResponse("200 OK", "PICTURE"));
  });
  // In one turn: the first ten fill the workers, the eleventh is queued
  // behind the first, whose answer is held.
  for (int i = 1; i <= 11; ++i) Post(server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 10; }));
  EXPECT_EQ(engine->TaskCount(), 1u);
  const auto done = TodaysSuccessUrls();
  EXPECT_NE(std::find(done.begin(), done.end(), server.Url("/11.jpg")), done.end());
  gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded(), 11);
}

TEST_F(DispatcherTest, PauseRightAfterTheTaskWasPostedStillCutsIt) {
  TrickleServer trickle;
  Post(trickle.server.Url("/soon.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 1; }));
  // In the same turn as the post: the worker may not have taken the task yet.
  SelectTask(firstId);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  ASSERT_TRUE(WaitIdle());
  const auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(engine->Failed(), 1);
}

TEST_F(DispatcherTest, ProgressForAVanishedRowChangesNothing) {
  MemoryJobList before = host.list;
  PostMessageTo(engine.get(), WM_DOWNLOAD_PROGRESS, 4242, 50);
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(host.list.GetItemCount(), before.GetItemCount());
}

TEST_F(DispatcherTest, FailuresAreCountedLoggedAndShownInTodaysErrorView) {
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 404 Not Found\r\n\r\n"));
  Post(server.Url("/first.jpg"));
  ASSERT_TRUE(WaitEnded(1));
  engine->ShowTodayErrorLog();
  ASSERT_EQ(g_nCategory, CAT_ERROR_TODAY);
  ASSERT_EQ(host.list.GetItemCount(), 1);

  Post(server.Url("/second.jpg"));
  ASSERT_TRUE(WaitEnded(2));
  ASSERT_EQ(host.list.GetItemCount(), 2);
  EXPECT_EQ(host.list.GetItemText(0, 0), "Network Error");
  EXPECT_EQ(host.list.GetItemText(0, 3), server.Url("/second.jpg"));
  EXPECT_EQ(host.list.GetItemData(0), 2);
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_NETWORK);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:0; Error:2");

  // Start Download re-queues the selected addresses and removes their rows.
  EXPECT_TRUE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
  EXPECT_FALSE(engine->IsCommandEnabled(ID_PAUSE_DOWNLOAD));
  host.list.rows[0].selected = host.list.rows[1].selected = true;
  engine->OnCommand(ID_START_DOWNLOAD);
  EXPECT_EQ(host.list.GetItemCount(), 0);
  ASSERT_TRUE(WaitEnded(4));
  EXPECT_EQ(TodaysErrors().size(), 4u);
  // Shown again, the records are all there.
  engine->ShowDownloadList();
  engine->ShowTodayErrorLog();
  EXPECT_EQ(host.list.GetItemCount(), 4);
}

TEST_F(DispatcherTest, ShowDownloadListListsNewestFirstWithFreshPercentages) {
  HeldServer held;
  for (int i = 1; i <= 3; ++i) Post(held.server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 3; }));
  engine->ShowLinks();
  EXPECT_EQ(host.list.ColumnTitles(), (std::vector<std::string>{"Seek pictures in these links now", "Reason"}));
  const int cleared = host.clearedPictures;
  engine->ShowDownloadList();
  EXPECT_EQ(host.clearedPictures, cleared + 1);
  EXPECT_EQ(host.list.ColumnTitles(),
            (std::vector<std::string>{"File Name", "Percent", "URL", "Size", "Width", "Height"}));
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{firstId + 2, firstId + 1, firstId}));
  // Already shown: nothing happens.
  engine->ShowDownloadList();
  EXPECT_EQ(host.clearedPictures, cleared + 1);
  held.gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
}

TEST_F(DispatcherTest, SizeLimitsInKilobytesReachTheWorkers) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", std::string(2048, 'x'))));
  struct Case {
    uint32_t minKB, maxKB;
    int result;
  };
  const Case cases[] = {{0, 1, DL_IMPROPER_SIZE}, {2, 2, DL_OK}, {3, 5000, DL_IMPROPER_SIZE},
                        {0, 4194305, DL_OK}};  // past 4 GiB in bytes: must not wrap round to 1024
  int ended = 0;
  for (const auto& c : cases) {
    g_nMinSize = c.minKB;
    g_nMaxSize = c.maxKB;
    const int failedBefore = engine->Failed();
    // An address of its own: one already downloaded would be skipped.
    Post(server.Url("/limits" + std::to_string(ended) + ".jpg"));
    ASSERT_TRUE(WaitEnded(++ended));
    EXPECT_EQ(engine->Failed() - failedBefore, c.result == DL_OK ? 0 : 1) << c.minKB << ".." << c.maxKB;
  }
}

TEST_F(DispatcherTest, FollowRedirectsReachesTheWorkers) {
  ScriptedServer server(ScriptedServer::Routes(
      {{"/moved.jpg", HttpResponse("302 Found", "", "Location: /there.jpg\r\n")},
       {"/there.jpg", HttpResponse("200 OK", "x")}},
      HttpResponse("404 Not Found", "")));
  int ended = 0;
  for (int follow : {0, 1}) {
    g_bFollowRedirects = follow;
    const int failedBefore = engine->Failed();
    Post(server.Url("/moved.jpg"));
    ASSERT_TRUE(WaitEnded(++ended));
    EXPECT_EQ(engine->Failed() - failedBefore, 1 - follow) << follow;
  }
  EXPECT_EQ(server.Requests().size(), 3u);
}

// ModernPictures and UserAgent reach the workers with each task, and a
// picture keeps the page it was found on as far as its request.
TEST_F(DispatcherTest, RequestSettingsReachTheWorkers) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "x")));
  const struct {
    int modern;
    const char* setting;
    std::string agent;
    std::string referer;
  } cases[] = {
      {1, "", DefaultUserAgent(), server.Url("/album/p.html")},
      {1, "Gallery-Fetcher/3.1", "Gallery-Fetcher/3.1", server.Url("/album/p.html")},
      {0, "Gallery-Fetcher/3.1", "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)", ""},
  };
  int ended = 0;
  for (const auto& c : cases) {
    g_bModernPictures = c.modern;
    g_strUserAgent = c.setting;
    // An address of its own: one already downloaded would be skipped.
    std::unique_ptr<PictureTask> task = MakePictureTask(server.Url("/a" + std::to_string(ended) + ".jpg"));
    task->m_strPage = server.Url("/album/p.html");
    PostPictureFound(engine.get(), 1, std::move(task));
    ASSERT_TRUE(WaitEnded(++ended));
    const std::string head = server.Requests().back();
    EXPECT_NE(head.find("\r\nUser-Agent: " + c.agent + "\r\n"), std::string::npos) << head;
    const std::string referer = c.referer.empty() ? "" : "\r\nReferer: " + c.referer + "\r\n";
    EXPECT_EQ(head.find("\r\nReferer: ") != std::string::npos, !c.referer.empty()) << head;
    EXPECT_NE(head.find(referer), std::string::npos) << head;
  }
  g_bModernPictures = 1;
  g_strUserAgent.clear();
}

TEST_F(DispatcherTest, HttpsPictureGoesToTheIdleWorkerThatHoldsItsServer) {
  TrustTestAuthority();
  // Each connection serves request after request; its first request is the
  // only one the server lists, so the list counts connections.
  ScriptedServer secure(
      [](ScriptedConnection& c, const std::string& first) {
        for (std::string head = first; !head.empty(); head = c.ReadRequestHead()) {
          c.Send(HttpResponse("200 OK", "PICTURE"));
          pollfd pfd{c.fd(), POLLIN, 0};
          if (poll(&pfd, 1, 3000) <= 0) return;
        }
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  HeldServer held;
  // Slot 0 is busy while slot 1 fetches from the secure server; then slot 0
  // is free again, before slot 1 in the search order.
  Post(held.server.Url("/held.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 1; }));
  Post(secure.Url("/1.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 1; }));
  held.gate.OpenAll();
  ASSERT_TRUE(WaitEnded(2));
  Post(secure.Url("/2.jpg"));
  ASSERT_TRUE(WaitEnded(3));
  EXPECT_EQ(engine->Downloaded(), 3);
  EXPECT_EQ(secure.Requests().size(), 1u) << "the second picture should come over the kept connection";
}

namespace {

constexpr size_t kPictureSize = 20 * 1024;

std::string Picture(const std::string& name) {
  std::string body;
  while (body.size() < kPictureSize) body += name + ";";
  body.resize(kPictureSize);
  return body;
}

// Serves /<name>.jpg with a picture of 20 KiB whose bytes name it.
struct PictureServer {
  ScriptedServer server{[](ScriptedConnection& c, const std::string& request) {
    const size_t start = request.find('/');
    const size_t end = request.find(".jpg");
    c.Send(HttpResponse("200 OK", Picture(request.substr(start + 1, end - start - 1))));
  }};
};

// Who heard of local faults, and what.
struct FaultWatch {
  explicit FaultWatch(DownloadEngine& engine) {
    QObject::connect(&engine, &DownloadEngine::localFault, [this](int error, const QByteArray& folder) {
      errors.push_back(error);
      folders.push_back(folder.toStdString());
    });
  }
  std::vector<int> errors;
  std::vector<std::string> folders;
};

}  // namespace

// A disk that fills midway: the pictures it could not take are removed, the
// tasks not yet started wait (listed), the reason is told once, the logs stay
// whole; once there is room, Start Download goes on with the waiting tasks.
TEST_F(DispatcherTest, AFullDiskHoldsTheTasksNotStartedUntilStartDownload) {
  SmallFileSystem fs(200 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  g_strOutputDir[0] = fs.Path();
  FaultWatch faults(*engine);
  PictureServer pictures;
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) Post(pictures.server.Url("/p" + std::to_string(i) + ".jpg"));

  // Every download that asked the server has ended, and nothing else starts.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return engine->DownloadsHeld() &&
           engine->Downloaded() + engine->Failed() == static_cast<int>(pictures.server.Requests().size());
  }));
  ProcessEventsUntil([] { return false; }, 300);
  ASSERT_EQ(faults.errors, std::vector<int>{ENOSPC});
  EXPECT_EQ(faults.folders[0], fs.Path());
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Downloads paused: " + fs.Path() + ": " + std::strerror(ENOSPC));
  const int ended = engine->Downloaded() + engine->Failed();
  EXPECT_GT(engine->Downloaded(), 0);
  EXPECT_GT(engine->Failed(), 0);
  EXPECT_EQ(static_cast<int>(engine->TaskCount()), kCount - ended);
  EXPECT_EQ(host.list.GetItemCount(), kCount - ended) << "the waiting tasks stay in the Download view";

  // Only whole pictures are left, each one named by a success record.
  std::set<std::string> logged;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"),
                 [&](int, const SuccessLogRecord& r) { logged.insert(std::string(BoundedView(r.m_szLocalPath))); });
  EXPECT_EQ(static_cast<int>(logged.size()), engine->Downloaded());
  for (const auto& entry : std::filesystem::directory_iterator(fs.Path())) {
    EXPECT_EQ(entry.file_size(), kPictureSize) << entry.path();
    EXPECT_TRUE(logged.count(entry.path().string())) << entry.path();
  }
  for (const std::string& path : logged) {
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_TRUE(ReadFileBytes(path) == Picture(name.substr(0, name.find('_')))) << path;
  }
  for (const LoggedError& e : TodaysErrors()) EXPECT_EQ(e.result, DL_CUT);

  // Room made: Start Download in the Download view goes on.
  ASSERT_TRUE(fs.Resize(4 * 1024 * 1024));
  ASSERT_TRUE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
  engine->OnCommand(ID_START_DOWNLOAD);
  EXPECT_FALSE(engine->DownloadsHeld());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded() + engine->Failed(), kCount);
  EXPECT_EQ(faults.errors.size(), 1u);
  EXPECT_EQ(host.pane[PANE_MESSAGE],
            "Download picture:" + std::to_string(engine->Downloaded()) + "; Error:" + std::to_string(engine->Failed()));
  EXPECT_FALSE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
}

// A read-only or vanished output folder: no file can be made; the first
// failure holds the rest and says why, the records keep result 16.
TEST_F(DispatcherTest, AReadOnlyOrVanishedFolderHoldsTheRest) {
  struct Case {
    const char* what;
    int error;
  } cases[] = {{"read-only", EROFS}, {"removed", ENOENT}};
  PictureServer pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallFileSystem fs(1024 * 1024);
    REQUIRE_SMALL_FILE_SYSTEM(fs);
    std::string folder = fs.Path();
    if (c.error == EROFS) {
      ASSERT_TRUE(fs.MakeReadOnly());
    } else {
      folder = fs.File("gone");
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(rmdir(folder.c_str()), 0);
    }
    g_strOutputDir[0] = folder;
    // A fresh engine for each case: a hold lasts until Start Download.
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    FaultWatch faults(*engine);
    const size_t loggedBefore = TodaysErrors().size();
    for (int i = 0; i < 30; ++i) Post(pictures.server.Url("/r" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->DownloadsHeld() && engine->TaskCount() > 0; }));
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return static_cast<int>(engine->TaskCount()) + engine->Failed() == 30 &&
             static_cast<int>(TodaysErrors().size() - loggedBefore) == engine->Failed();
    }));
    EXPECT_EQ(faults.errors, std::vector<int>{c.error});
    EXPECT_EQ(faults.folders, std::vector<std::string>{folder});
    EXPECT_EQ(engine->Downloaded(), 0);
    EXPECT_GT(engine->TaskCount(), 0u);
    const std::vector<LoggedError> errors = TodaysErrors();
    for (size_t i = loggedBefore; i < errors.size(); ++i) EXPECT_EQ(errors[i].result, DL_IMPROPER_SIZE);
    if (c.error == EROFS) {
      EXPECT_TRUE(std::filesystem::is_empty(fs.Path()));
    }
    engine->CancelAll();
    engine.reset();
  }
  engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
}

// An address of 2047 characters goes through whole: the request, the job
// list, the logs (through their companion files) and Start Download.
TEST_F(DispatcherTest, LongAddressesEndToEnd) {
  // Held, or the first download could end and leave the list before the second row comes.
  HeldServer held([](const std::string& head) {
    return head.find("/ok") != std::string::npos ? HttpResponse("200 OK", "PIC") : "HTTP/1.1 404 Not Found\r\n\r\n";
  });
  ScriptedServer& server = held.server;
  auto longUrl = [&](const std::string& start) {
    const std::string head = server.Url(start);
    return head + std::string(URL_MAX_LENGTH - head.size() - 4, 'q') + ".jpg";
  };
  const std::string ok = longUrl("/ok/"), missing = longUrl("/gone/");
  ASSERT_EQ(ok.size(), URL_MAX_LENGTH);
  Post(ok);
  Post(missing);
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 2; }));
  EXPECT_EQ(host.list.GetItemText(0, 2), ok);
  held.gate.OpenAll();
  ASSERT_TRUE(WaitEnded(2));
  for (const std::string& request : server.Requests())
    EXPECT_TRUE(request.rfind("GET " + ok.substr(server.Url("").size()) + " ", 0) == 0 ||
                request.rfind("GET " + missing.substr(server.Url("").size()) + " ", 0) == 0)
        << request.substr(0, 80);

  engine->ShowTodaySuccessLog();
  EXPECT_EQ(host.list.GetItemText(0, 2), ok);
  // The file name from a last segment of some 2000 characters: cut to fit the path's field.
  const std::string saved = host.list.GetItemText(0, 1);
  EXPECT_LE(saved.size(), PATH_BUFFER_SIZE - 1);
  EXPECT_EQ(saved.rfind(outDir + "/qqq", 0), 0u) << saved;
  EXPECT_TRUE(saved.ends_with(".jpg")) << saved;
  EXPECT_TRUE(FileExists(saved));
  engine->ShowTodayErrorLog();
  ASSERT_EQ(host.list.GetItemCount(), 1);
  EXPECT_EQ(host.list.GetItemText(0, 3), missing);

  host.list.rows[0].selected = true;
  engine->OnCommand(ID_START_DOWNLOAD);
  ASSERT_TRUE(WaitEnded(3));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].rfind("GET " + missing.substr(server.Url("").size()) + " HTTP/1.1\r\n", 0), 0u);
}

namespace {

// The reason column of the row whose address is url, or "(no row)".
std::string ReasonOf(const MemoryJobList& list, const std::string& url) {
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 3) == url) return list.GetItemText(row, ERROR_REASON_COLUMN);
  return "(no row)";
}

using SteadyClock = std::chrono::steady_clock;

// When each path was asked for, and how many answers of the server ran at once at most.
struct ClockedServer {
  using Reply = std::function<std::string(const std::string& path, int timesAsked)>;
  explicit ClockedServer(Reply reply, int answerMs = 0) : answer(std::move(reply)), delayMs(answerMs) {}
  std::vector<SteadyClock::time_point> Times(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return asked[path];
  }
  std::vector<SteadyClock::time_point> AllTimes() {
    std::lock_guard<std::mutex> lock(mutex);
    return all;
  }
  Reply answer;
  int delayMs;
  std::mutex mutex;
  std::map<std::string, std::vector<SteadyClock::time_point>> asked;
  std::vector<SteadyClock::time_point> all;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    const int now = ++running;
    for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
    }
    int times;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto& list = asked[RequestPath(head)];
      list.push_back(SteadyClock::now());
      all.push_back(list.back());
      times = static_cast<int>(list.size());
    }
    if (delayMs > 0) c.SleepMs(delayMs);
    --running;
    c.Send(answer(RequestPath(head), times));
  }};
};

int64_t MsBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// A GIF of one pixel, as statistics pixels are.
const std::string kPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         43);
const std::string kJpeg = "\xFF\xD8\xFF\xE0 a picture";

// Pages and the pictures on them: a page is any path ending in ".html", whose
// body comes from the test; every other path is a JPEG, or the pixel when
// its path begins "/s?".
struct SiteServer {
  explicit SiteServer(std::map<std::string, std::string> pages) : bodies(std::move(pages)) {}
  std::map<std::string, std::string> bodies;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    const std::string path = RequestPath(head);
    if (const auto page = bodies.find(path); page != bodies.end())
      c.Send(HttpResponse("200 OK", page->second, "Content-Type: text/html\r\n"));
    else if (path.rfind("/s?", 0) == 0)
      c.Send(HttpResponse("200 OK", kPixel, "Content-Type: image/gif\r\n"));
    else
      c.Send(HttpResponse("200 OK", kJpeg, "Content-Type: image/jpeg\r\n"));
  }};
};

struct SavedPicture {
  std::string url, path;
};

std::vector<SavedPicture> TodaysSuccesses() {
  std::vector<SavedPicture> out;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"), [&](int, const SuccessLogRecord& r) {
    out.push_back({std::string(BoundedView(r.m_szUrl)), std::string(BoundedView(r.m_szLocalPath))});
  });
  return out;
}

int CountRequests(const ScriptedServer& server, const std::string& path) {
  int n = 0;
  for (const std::string& request : server.Requests()) n += request.rfind("GET " + path + " ", 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

// The reason of each failure shows in today's error view as it happens and
// again from the file kept beside the log; the design's status texts stay.
TEST_F(DispatcherTest, ReasonsShowWithTheirErrorsAndAreKeptBesideTheLog) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  ScriptedServer server(ScriptedServer::Routes(
      {{"/forbidden.jpg", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
       {"/big.jpg", HttpResponse("200 OK", std::string(9 * 1024, 'x'))}},
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  g_nMaxSize = 5;
  struct Case {
    std::string url;
    std::string status;
    std::string reason;
  };
  const Case cases[] = {
      {server.Url("/forbidden.jpg"), "Network Error", "403 Forbidden"},
      {server.Url("/gone.jpg"), "Network Error", "404 Not Found"},
      {refusing.Url("/a.jpg"), "Network Error", "Connection refused"},
      {server.Url("/big.jpg"), "Improper File in Size", "larger than the 5 KB limit"},
  };
  // The first before the view is shown (its file must exist), the rest while it is.
  Post(cases[0].url);
  ASSERT_TRUE(WaitEnded(1));
  engine->ShowTodayErrorLog();
  ASSERT_EQ(g_nCategory, CAT_ERROR_TODAY);
  EXPECT_EQ(host.list.ColumnTitles().back(), "Reason");
  for (size_t i = 1; i < std::size(cases); ++i) {
    Post(cases[i].url);
    ASSERT_TRUE(WaitEnded(static_cast<int>(i + 1)));
  }
  for (const bool reloaded : {false, true}) {
    if (reloaded) {
      engine->ShowDownloadList();
      engine->ShowTodayErrorLog();
    }
    ASSERT_EQ(host.list.GetItemCount(), static_cast<int>(std::size(cases)));
    for (const Case& c : cases)
      EXPECT_EQ(ReasonOf(host.list, c.url), c.reason) << c.url << (reloaded ? " reloaded" : " live");
    for (int row = 0; row < host.list.GetItemCount(); ++row)
      for (const Case& c : cases)
        if (host.list.GetItemText(row, 3) == c.url) {
          EXPECT_EQ(host.list.GetItemText(row, 0), c.status) << c.url;
        }
  }
  // The log records themselves are the design's, byte for byte.
  const auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), std::size(cases));
  EXPECT_EQ(errors[3].result, DL_IMPROPER_SIZE);
}

// A server that limits its rate is asked again after the wait it names, or
// 2 s doubling, at most three times; meanwhile its other pictures wait and
// other servers go on. Then the picture fails with the server's answer.
TEST_F(DispatcherTest, RateLimitedPicturesAreAskedAgainWhileOtherServersGoOn) {
  ClockedServer limited([](const std::string& path, int) {
    return path == "/busy.jpg" ? std::string("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n")
                               : HttpResponse("200 OK", "PICTURE");
  });
  ClockedServer once([](const std::string&, int times) {
    return times == 1 ? std::string("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n")
                      : HttpResponse("200 OK", "PICTURE");
  });
  ClockedServer down([](const std::string&, int) {
    return std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
  });
  ClockedServer other([](const std::string&, int) { return HttpResponse("200 OK", "PICTURE"); });

  const SteadyClock::time_point start = SteadyClock::now();
  Post(limited.server.Url("/busy.jpg"));
  // Once the first refusal has been heard, the server's next picture waits.
  const std::string waiting = "Asked again in 1 s (429 Too Many Requests): " + limited.server.Url("/busy.jpg");
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.message == waiting; }));
  Post(once.server.Url("/once.jpg"));
  Post(down.server.Url("/down.jpg"));
  Post(limited.server.Url("/later.jpg"));
  Post(other.server.Url("/other.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() + engine->Failed() == 5 && engine->IsIdle(); },
                                 40000));

  // Asked four times a second apart, then failed with the server's word.
  const auto busy = limited.Times("/busy.jpg");
  ASSERT_EQ(busy.size(), 4u);
  for (size_t i = 1; i < busy.size(); ++i) EXPECT_GE(MsBetween(busy[i - 1], busy[i]), 950) << i;
  // Its server's other picture waited for the pause; the other server did not.
  ASSERT_EQ(limited.Times("/later.jpg").size(), 1u);
  EXPECT_GE(MsBetween(busy[0], limited.Times("/later.jpg")[0]), 950);
  ASSERT_EQ(other.Times("/other.jpg").size(), 1u);
  EXPECT_LT(other.Times("/other.jpg")[0], busy[1]);
  // Without Retry-After: 2 s, then it came.
  const auto retried = once.Times("/once.jpg");
  ASSERT_EQ(retried.size(), 2u);
  EXPECT_GE(MsBetween(retried[0], retried[1]), 1950);
  // Without Retry-After every time: 2, 4 and 8 s, then it failed.
  const auto refused = down.Times("/down.jpg");
  ASSERT_EQ(refused.size(), 4u);
  EXPECT_GE(MsBetween(refused[0], refused[1]), 1950);
  EXPECT_GE(MsBetween(refused[1], refused[2]), 3950);
  EXPECT_GE(MsBetween(refused[2], refused[3]), 7950);
  EXPECT_LT(MsBetween(start, refused[3]), 20000);

  EXPECT_EQ(engine->Downloaded(), 3);
  EXPECT_EQ(engine->Failed(), 2);
  engine->ShowTodayErrorLog();
  EXPECT_EQ(ReasonOf(host.list, limited.server.Url("/busy.jpg")), "429 Too Many Requests, asked 4 times");
  EXPECT_EQ(ReasonOf(host.list, down.server.Url("/down.jpg")), "503 Service Unavailable, asked 4 times");
}

// A wait beyond the whole allowance is not waited for: the picture fails at once.
TEST_F(DispatcherTest, ARateLimitWaitLongerThanAMinuteFailsAtOnce) {
  ClockedServer limited([](const std::string&, int) {
    return std::string("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 61\r\nContent-Length: 0\r\n\r\n");
  });
  Post(limited.server.Url("/far.jpg"));
  ASSERT_TRUE(WaitEnded(1));
  EXPECT_EQ(limited.Times("/far.jpg").size(), 1u);
  engine->ShowTodayErrorLog();
  EXPECT_EQ(ReasonOf(host.list, limited.server.Url("/far.jpg")), "429 Too Many Requests");
}

// At most N pictures at once from one server, and M ms between the starts of
// two of them; another server keeps its own pace.
TEST_F(DispatcherTest, PacePerServer) {
  g_nServerConnections = 2;
  g_nServerDelayMs = 300;
  ClockedServer paced([](const std::string&, int) { return HttpResponse("200 OK", "PICTURE"); }, 400);
  ClockedServer other([](const std::string&, int) { return HttpResponse("200 OK", "PICTURE"); });
  for (int i = 0; i < 6; ++i) Post(paced.server.Url("/" + std::to_string(i) + ".jpg"));
  Post(other.server.Url("/o.jpg"));
  ASSERT_TRUE(WaitEnded(7));

  std::vector<SteadyClock::time_point> starts = paced.AllTimes();
  ASSERT_EQ(starts.size(), 6u);
  std::sort(starts.begin(), starts.end());
  // Measured where the requests arrive: a connection made on a busy machine
  // may take some ms longer than the next one.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(MsBetween(starts[i - 1], starts[i]), 240) << i;
  EXPECT_EQ(paced.mostAtOnce.load(), 2);
  // The other server is not held by the first one's pace.
  ASSERT_EQ(other.AllTimes().size(), 1u);
  EXPECT_LT(other.AllTimes()[0], starts[2]);
}

// A statistics pixel whose first "." lies deep in its query: its name is cut
// to fit and the grab goes on; where no name can be made at all (an output
// folder as long as a path may be), each picture fails alone with its reason
// and nothing holds the grab, without asking the server for it.
TEST_F(DispatcherTest, ALongQueryPixelNeverHoldsTheGrab) {
  // The same pictures are grabbed again on purpose.
  g_bSkipDownloaded = 0;
  const std::string pixel = "s?name=news.page." + std::string(300, 'x');
  SiteServer site({{"/news.html", "<img src=\"" + pixel + "\"><img src=a.jpg><img src=b.jpg><img src=c.jpg>"
                                  "<img src=d.jpg><img src=e.jpg>"}});
  std::string deep = outDir;
  while (deep.size() < PATH_BUFFER_SIZE - 3)
    deep += "/" + std::string(std::min<size_t>(PATH_BUFFER_SIZE - 3 - deep.size() - 1, 200), 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const struct {
    const char* what;
    std::string folder;
    int modern;
    int saved;
  } cases[] = {{"design names", outDir, 0, 6}, {"modern names", outDir, 1, 6}, {"no name fits", deep, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_strOutputDir[0] = c.folder;
    g_bModernPictures = c.modern;
    const size_t loggedBefore = TodaysSuccesses().size();
    const size_t failedBefore = TodaysErrors().size();
    const size_t requestsBefore = site.server.Requests().size();
    // A page grabbed again is a new grab: the scanner's list of recent pictures starts afresh.
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    FaultWatch watch(*engine);
    g_PageQueue.push_back(site.server.Url("/news.html"));
    PostMessageTo(engine.get(), WM_PAGE_QUEUE, 0, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() + engine->Failed() == 6; }, 15000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(engine->DownloadsHeld());
    EXPECT_TRUE(watch.errors.empty());
    EXPECT_EQ(engine->Downloaded(), c.saved);
    const std::vector<SavedPicture> saved = TodaysSuccesses();
    ASSERT_EQ(saved.size() - loggedBefore, static_cast<size_t>(c.saved));
    for (size_t i = loggedBefore; i < saved.size(); ++i) {
      const std::string& path = saved[i].path;
      EXPECT_TRUE(FileExists(path)) << path;
      EXPECT_LE(path.size(), PATH_BUFFER_SIZE - 1);
      EXPECT_LE(path.size() - path.rfind('/') - 1, 255u);
      if (saved[i].url.find("/s?") != std::string::npos) {
        EXPECT_EQ(ReadFileBytes(path), kPixel);
        const std::string start = c.modern ? "/s_name=news.page.xxx" : "/s?name=news.page.xxx";
        EXPECT_EQ(path.rfind(c.folder + start, 0), 0u) << path;
      }
    }
    const std::vector<LoggedError> errors = TodaysErrors();
    ASSERT_EQ(errors.size() - failedBefore, static_cast<size_t>(6 - c.saved));
    for (size_t i = failedBefore; i < errors.size(); ++i) EXPECT_EQ(errors[i].result, DL_IMPROPER_SIZE);
    // The page, and only the pictures that can be kept: a name that cannot
    // fit is known before the server is asked.
    EXPECT_EQ(site.server.Requests().size() - requestsBefore, static_cast<size_t>(1 + c.saved));
  }
  g_bModernPictures = 1;
}

// The name a picture is saved under is decided when it ends, and is the one
// the log and the job list show: refused bytes made "_", the extension of
// the picture that came, and the next number where the name is taken.
TEST_F(DispatcherTest, TheNameUsedIsTheOneLoggedAndShown) {
  // The same pictures are grabbed again on purpose.
  g_bSkipDownloaded = 0;
  SiteServer site({});
  const struct {
    int modern;
    const char* start;   // of the saved name
    const char* extension;
  } cases[] = {{1, "a_b_c_", ".jpg"}, {0, "a:b*c_", ".php"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modern);
    g_bModernPictures = c.modern;
    // Whichever second the task is named in, its first name is taken.
    const int32_t id = g_nLastTaskId + 1;
    std::vector<std::string> planted;
    for (std::time_t t = std::time(nullptr); t <= std::time(nullptr) + 1; ++t) {
      planted.push_back(outDir + "/" + c.start + std::to_string(FirstDrawAfterSeed(t) + id) + c.extension);
      std::ofstream(planted.back()) << "EARLIER";
    }
    const size_t loggedBefore = TodaysSuccesses().size();
    Post(site.server.Url("/a:b*c.php?id=3"));
    ASSERT_TRUE(WaitEnded(static_cast<int>(loggedBefore) + 1));
    const std::vector<SavedPicture> saved = TodaysSuccesses();
    ASSERT_EQ(saved.size(), loggedBefore + 1);
    const std::string& path = saved.back().path;
    EXPECT_EQ(path.rfind(outDir + "/" + c.start, 0), 0u) << path;
    EXPECT_TRUE(path.ends_with(c.extension)) << path;
    EXPECT_EQ(std::find(planted.begin(), planted.end(), path), planted.end()) << path;
    EXPECT_EQ(ReadFileBytes(path), kJpeg);
    for (const std::string& earlier : planted) EXPECT_EQ(ReadFileBytes(earlier), "EARLIER");
    engine->ShowTodaySuccessLog();
    EXPECT_EQ(host.list.GetItemText(0, 1), path);
    engine->ShowDownloadList();
  }
  g_bModernPictures = 1;
}

// With FolderPerPage each page's pictures go into a folder named after the
// page, one per page even where two pages' names read alike; a picture given
// alone goes into the output folder itself.
TEST_F(DispatcherTest, APagesPicturesGoIntoAFolderOfItsOwn) {
  // The same pictures are grabbed again on purpose.
  g_bSkipDownloaded = 0;
  SiteServer site({{"/gallery/one.html", "<img src=a.jpg><img src=b.jpg>"}, {"/gallery_one.html", "<img src=a.jpg>"}});
  const std::string port = std::to_string(site.server.port());
  const std::string folder = outDir + "/127.0.0.1_" + port + "_gallery_one.html";
  const struct {
    int perPage;
    std::map<std::string, std::string> folderOf;  // picture path on the server -> its folder
  } cases[] = {
      {1, {{"/gallery/a.jpg", folder}, {"/gallery/b.jpg", folder}, {"/a.jpg", folder + "-2"}, {"/alone.jpg", outDir}}},
      {0, {{"/gallery/a.jpg", outDir}, {"/gallery/b.jpg", outDir}, {"/a.jpg", outDir}, {"/alone.jpg", outDir}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perPage);
    g_bFolderPerPage = c.perPage;
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    const size_t loggedBefore = TodaysSuccesses().size();
    for (const char* page : {"/gallery/one.html", "/gallery_one.html"}) g_PageQueue.push_back(site.server.Url(page));
    PostMessageTo(engine.get(), WM_PAGE_QUEUE, 0, 0);
    Post(site.server.Url("/alone.jpg"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 4; }));
    ASSERT_TRUE(WaitIdle());
    const std::vector<SavedPicture> saved = TodaysSuccesses();
    ASSERT_EQ(saved.size(), loggedBefore + 4);
    for (size_t i = loggedBefore; i < saved.size(); ++i) {
      const std::string picture = saved[i].url.substr(site.server.Url("").size());
      ASSERT_TRUE(c.folderOf.count(picture)) << picture;
      EXPECT_EQ(ParentFolder(saved[i].path), c.folderOf.at(picture)) << saved[i].path;
      EXPECT_EQ(ReadFileBytes(saved[i].path), kJpeg);
    }
  }
  // Two pages whose names are cut alike at 100 bytes still get a folder each, within the 100 bytes.
  g_bFolderPerPage = 1;
  const std::string longPath = "/" + std::string(120, 'p');
  site.bodies[longPath + "/x.html"] = "<img src=x.jpg>";
  site.bodies[longPath + "/y.html"] = "<img src=y.jpg>";
  engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
  engine->StartWorkers();
  const size_t loggedBefore = TodaysSuccesses().size();
  g_PageQueue.push_back(site.server.Url(longPath + "/x.html"));
  PostMessageTo(engine.get(), WM_PAGE_QUEUE, 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 1; }));
  g_PageQueue.push_back(site.server.Url(longPath + "/y.html"));
  PostMessageTo(engine.get(), WM_PAGE_QUEUE, 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 2; }));
  ASSERT_TRUE(WaitIdle());
  const std::vector<SavedPicture> saved = TodaysSuccesses();
  ASSERT_EQ(saved.size(), loggedBefore + 2);
  const std::string first = ParentFolder(saved[loggedBefore].path), second = ParentFolder(saved[loggedBefore + 1].path);
  const std::string firstName = first.substr(outDir.size() + 1), secondName = second.substr(outDir.size() + 1);
  EXPECT_EQ(firstName.size(), MAX_PAGE_FOLDER_BYTES);
  EXPECT_EQ(secondName, firstName.substr(0, MAX_PAGE_FOLDER_BYTES - 2) + "-2");
  g_bFolderPerPage = 0;
}

// A picture its folder already has (by the success logs) is skipped, counted
// and not logged; the same address into another folder, or with skipping
// off, is downloaded.
TEST_F(DispatcherTest, AReGrabIntoTheSameFolderIsSkipped) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "PIC")));
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  Post(server.Url("/1.jpg"), 1);
  Post(hostPort + "/a&amp;b.jpg", 0);  // logged decoded and prefixed
  ASSERT_TRUE(WaitEnded(2));

  const struct {
    std::string url;
    uintptr_t wParam;
    bool skipped;
  } again[] = {
      {server.Url("/1.jpg"), 0, true},
      {server.Url("/1.jpg"), 1, true},
      {hostPort + "/a&amp;b.jpg", 1, true},
      {"http://" + hostPort + "/a&b.jpg", 0, true},
      {server.Url("/1.jpg?size=big"), 1, false},
      {server.Url("/2.jpg"), 1, false},
  };
  int skipped = 0;
  for (const auto& c : again) {
    Post(c.url, c.wParam);
    skipped += c.skipped ? 1 : 0;
  }
  ASSERT_EQ(skipped, 4);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 4 && engine->Downloaded() == 4; }) && WaitIdle());
  EXPECT_EQ(server.Requests().size(), 4u);
  EXPECT_EQ(CountRequests(server, "/1.jpg"), 1);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:4; Error:0; Skipped:4");
  EXPECT_EQ(TodaysSuccessUrls().size(), 4u);
  EXPECT_TRUE(TodaysErrors().empty());

  const std::string otherDir = dir.path() + "other/";
  mkdir(otherDir.c_str(), 0755);
  g_strOutputDir[0] = otherDir;
  Post(server.Url("/1.jpg"), 1);
  ASSERT_TRUE(WaitEnded(5));
  EXPECT_EQ(CountRequests(server, "/1.jpg"), 2) << "another folder has not got it";
  Post(server.Url("/1.jpg"), 1);
  g_strOutputDir[0] = outDir + "/";  // the first folder, written with a final slash
  Post(server.Url("/1.jpg"), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 6; }) && WaitIdle());
  EXPECT_EQ(CountRequests(server, "/1.jpg"), 2);

  g_bSkipDownloaded = 0;
  Post(server.Url("/1.jpg"), 1);
  ASSERT_TRUE(WaitEnded(6));
  g_bSkipDownloaded = 1;
  EXPECT_EQ(CountRequests(server, "/1.jpg"), 3);
  EXPECT_EQ(engine->Skipped(), 6);
}

// Delete on a success row, and Delete Log, make the pictures they recorded
// downloadable again; a deleted error row changes nothing.
TEST_F(DispatcherTest, ADeletedRecordMakesItsPictureGrabbableAgain) {
  ScriptedServer server([](ScriptedConnection& c, const std::string& head) {
    c.Send(head.find("/bad") != std::string::npos ? "HTTP/1.1 404 Not Found\r\n\r\n" : HttpResponse("200 OK", "PIC"));
  });
  for (const char* path : {"/a.jpg", "/b.jpg", "/bad.jpg"}) Post(server.Url(path), 1);
  ASSERT_TRUE(WaitEnded(3));

  engine->ShowTodaySuccessLog();
  host.list.SelectWhere(2, server.Url("/a.jpg"));
  engine->OnCommand(ID_DELETE);
  engine->ShowDownloadList();
  for (const char* path : {"/a.jpg", "/b.jpg"}) Post(server.Url(path), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 1 && engine->Downloaded() == 3; }) && WaitIdle());
  EXPECT_EQ(CountRequests(server, "/a.jpg"), 2);
  EXPECT_EQ(CountRequests(server, "/b.jpg"), 1);

  ASSERT_TRUE(engine->DeleteDayLog(LogFilePath(LocalNow(), ".sog")));
  EXPECT_FALSE(engine->DeleteDayLog(LogFilePath(LocalNow(), ".sog")));
  for (const char* path : {"/a.jpg", "/b.jpg"}) Post(server.Url(path), 1);
  ASSERT_TRUE(WaitEnded(6));
  EXPECT_EQ(CountRequests(server, "/a.jpg"), 3);
  EXPECT_EQ(CountRequests(server, "/b.jpg"), 2);
  EXPECT_EQ(engine->Skipped(), 1);
}

// Every start reads the success logs anew: those of earlier runs and of other
// days, long addresses whole from their companions, a cut last record (a
// crash) passed over; a removed log holds nothing back.
TEST_F(DispatcherTest, TheSuccessLogsAreReadAtEveryStart) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "PIC")));
  const std::string longUrl = server.Url("/" + std::string(300, 'l') + ".jpg");
  std::tm lastYear = LocalNow();
  --lastYear.tm_year;
  for (const std::string& url : {server.Url("/old.jpg"), longUrl}) {
    auto task = MakePictureTask(url);
    CopyBounded(task->m_szLocalPath, outDir + "/x_1.jpg");
    ASSERT_GT(AppendSuccessLog(*task, lastYear), 0);
  }
  const std::string lastYearLog = LogFilePath(lastYear, ".sog");
  {
    std::FILE* f = std::fopen(lastYearLog.c_str(), "ab");
    std::fputs("12:00:00", f);  // a record cut short
    std::fclose(f);
  }

  engine->CancelAll();
  engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
  engine->StartWorkers();
  for (const std::string& url : {server.Url("/old.jpg"), longUrl, longUrl.substr(0, 159), server.Url("/new.jpg")})
    Post(url, 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 2 && engine->Downloaded() == 2; }) && WaitIdle());
  EXPECT_EQ(CountRequests(server, "/old.jpg"), 0);
  EXPECT_EQ(CountRequests(server, "/new.jpg"), 1);

  ASSERT_EQ(unlink(lastYearLog.c_str()), 0);
  engine->CancelAll();
  engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
  engine->StartWorkers();
  Post(server.Url("/old.jpg"), 1);
  Post(server.Url("/new.jpg"), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 1 && engine->Downloaded() == 1; }) && WaitIdle());
  EXPECT_EQ(CountRequests(server, "/old.jpg"), 1);
  EXPECT_EQ(CountRequests(server, "/new.jpg"), 1);
}

// A picture on its way counts as its folder's: a second candidate of it
// meanwhile is skipped; once it has failed, it may be had again.
TEST_F(DispatcherTest, ASecondCandidateOfAPictureOnItsWayIsSkipped) {
  HeldServer held([](const std::string& head) {
    return head.find("/gone") != std::string::npos ? "HTTP/1.1 404 Not Found\r\n\r\n" : HttpResponse("200 OK", "PIC");
  });
  for (const char* path : {"/1.jpg", "/1.jpg", "/gone.jpg", "/gone.jpg"}) Post(held.server.Url(path), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Skipped() == 2; }));
  EXPECT_EQ(host.list.GetItemCount(), 2);
  held.gate.OpenAll();
  ASSERT_TRUE(WaitEnded(2));
  EXPECT_EQ(engine->Failed(), 1);

  for (const char* path : {"/1.jpg", "/gone.jpg"}) Post(held.server.Url(path), 1);
  ASSERT_TRUE(WaitEnded(3));
  EXPECT_EQ(engine->Skipped(), 3);
  EXPECT_EQ(CountRequests(held.server, "/gone.jpg"), 2);
  EXPECT_EQ(CountRequests(held.server, "/1.jpg"), 1);
}
