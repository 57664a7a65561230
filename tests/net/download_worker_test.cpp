#include "net/DownloadWorker.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "support/Gate.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TlsCertificates.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "core/BoundedText.h"

namespace {

const char* const kRequestTail =
    "Accept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nPragma: no-cache\r\n"
    "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
// Over https the connection may be kept: the same request without "Connection: close".
const char* const kSecureRequestTail =
    "Accept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nPragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n\r\n";

std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// Waits, without blocking the server's shutdown for long, until the worker has
// closed its side of the connection or ms pass.
void WaitForPeerClose(ScriptedConnection& conn, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    pollfd pfd{conn.fd(), POLLIN | POLLRDHUP, 0};
    if (poll(&pfd, 1, 50) > 0) {
      char c;
      if (recv(conn.fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
    }
  }
}

class DownloadWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestAuthority(); }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_worker.m_hWndOwner = &m_owner;
    ASSERT_TRUE(m_worker.Start());
  }

  std::string LocalPath(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

  // A task as the frame hands it over, with an id of its own.
  std::unique_ptr<PictureTask> NewTask(const std::string& url, const std::string& localPath) {
    auto task = std::make_unique<PictureTask>();
    task->m_nState = TASK_RUNNING;
    task->m_nId = ++m_nLastId;
    EXPECT_TRUE(task->SetUrl(url));
    EXPECT_TRUE(CopyBounded(task->m_szLocalPath, localPath));
    return task;
  }

  // Waits for count results. Without them the tasks of both lanes are cut and
  // the worker stopped: it must be done with the tasks before they go.
  bool AwaitResults(size_t count, const std::string& what) {
    if (m_owner.WaitFor(WM_DOWNLOAD_DONE, count, m_nResultWaitMs)) return true;
    ADD_FAILURE() << "no result for " << what;
    m_worker.m_bCancel[0] = m_worker.m_bCancel[1] = 1;
    m_worker.Stop();
    return false;
  }

  // Hands one task to the worker through its queue, as the frame does, and
  // waits for its result. The task stays alive until the result is in.
  int Fetch(const std::string& url, const std::string& localPath, uint32_t minBytes = 0,
            uint32_t maxBytes = 512000, int lane = 0) {
    const auto task = NewTask(url, localPath);
    m_worker.m_nMinBytes = minBytes;
    m_worker.m_nMaxBytes = maxBytes;
    m_owner.messages.clear();
    EXPECT_TRUE(m_worker.PostThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(lane),
                                           reinterpret_cast<intptr_t>(task.get())));
    if (m_onStarted) m_onStarted();
    if (!AwaitResults(1, url)) return -1;
    const auto results = m_owner.Of(WM_DOWNLOAD_DONE);
    EXPECT_EQ(results.back().lParam, reinterpret_cast<intptr_t>(task.get()));
    EXPECT_EQ(m_worker.m_nTaskId.load(), task->m_nId);
    return static_cast<int>(results.back().wParam);
  }

  std::vector<intptr_t> Progress() const {
    std::vector<intptr_t> out;
    for (const auto& m : m_owner.Of(WM_DOWNLOAD_PROGRESS)) {
      EXPECT_EQ(m.wParam, static_cast<uintptr_t>(m_nLastId));
      out.push_back(m.lParam);
    }
    return out;
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QTemporaryDir m_dir;
  MessageRecorder m_owner;   // declared before the worker: the worker posts to it until it stops
  DownloadWorker m_worker;
  int32_t m_nLastId = 0;
  std::function<void()> m_onStarted;
  int m_nResultWaitMs = 15000;
};

TEST_F(DownloadWorkerTest, SendsTheRequestAndWritesTheBody) {
  // The plain request of old, byte for byte (ModernPictures=0).
  m_worker.m_bModernPictures = false;
  const std::string body = Body(20000);
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", body)));
  // Other thread messages are taken and ignored.
  ASSERT_TRUE(m_worker.PostThreadMessage(WM_USER + 1, 7, 7));
  const std::string path = LocalPath("a.jpg");

  EXPECT_EQ(Fetch(server.Url("/pics/a.jpg?x=1"), path), DL_OK);

  // The server listens on its own port; the Host line still names only the host.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], std::string("GET /pics/a.jpg?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n") + kRequestTail);
  EXPECT_EQ(ReadFile(path), body);
  // The step the body ends at is never posted: the result follows at once.
  for (intptr_t p : Progress()) EXPECT_LT(p, 100);
}

TEST_F(DownloadWorkerTest, RequestLineObject) {
  struct Case {
    const char* path;
    const char* object;
  } cases[] = {
      {"", "/"},                                  // no path at all
      {"/my pic.jpg", "/my%20pic.jpg"},
      {"/caf\xC3\xA9\x7f.jpg", "/caf%C3%A9%7F.jpg"},
      {"/already%20encoded.jpg", "/already%20encoded.jpg"},
      {"?id=3", "/?id=3"},
      {"/a\"<>\\^`{|}b.jpg", "/a%22%3C%3E%5C%5E%60%7B%7C%7Db.jpg"},  // strict servers refuse these bare
  };
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "x")));
  for (const auto& c : cases) {
    EXPECT_EQ(Fetch(server.Url(c.path), LocalPath("obj.jpg")), DL_OK) << c.path;
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().substr(0, requests.back().find("\r\n")), std::string("GET ") + c.object + " HTTP/1.1")
        << c.path;
  }
}

TEST_F(DownloadWorkerTest, StatusLineDecidesWhetherTheBodyIsTaken) {
  // Without following, a redirection is refused like any other status.
  m_worker.m_bFollowRedirects = false;
  struct Case {
    const char* response;
    int result;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", DL_OK},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc", DL_OK},
      {"HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", DL_OK},  // bare line feeds
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", DL_NETWORK_ERROR},
      {"HTTP/1.1 302 Found\r\nLocation: /b.jpg\r\nContent-Length: 3\r\n\r\nabc", DL_NETWORK_ERROR},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\nabc", DL_NETWORK_ERROR},
      {"HTTP/1.1 200 OK, here is your pic\r\n\r\nabc", DL_NETWORK_ERROR},  // 31 or more characters
  };
  int n = 0;
  for (const auto& c : cases) {
    ScriptedServer server(ScriptedServer::Reply(c.response));
    const std::string path = LocalPath("s" + std::to_string(n++) + ".jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), c.result) << c.response;
    if (c.result == DL_OK)
      EXPECT_EQ(ReadFile(path), "abc") << c.response;
    else
      EXPECT_FALSE(Exists(path)) << c.response;
  }
}

TEST_F(DownloadWorkerTest, HeaderArrivingInPiecesLeavesTheBodyWhole) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    for (const char* piece : {"HTTP/1.1 20", "0 OK\r\nContent-Length: 6\r\n\r", "\nabc", "def"}) {
      conn.Send(piece);
      conn.SleepMs(20);
    }
  });
  const std::string path = LocalPath("pieces.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_OK);
  EXPECT_EQ(ReadFile(path), "abcdef");
}

TEST_F(DownloadWorkerTest, AnnouncedSizeLimitsAreInclusive) {
  struct Case {
    size_t announced;
    int result;
  } cases[] = {{10239, DL_IMPROPER_SIZE}, {10240, DL_OK}, {20480, DL_OK}, {20481, DL_IMPROPER_SIZE}};
  for (const auto& c : cases) {
    const std::string body = Body(c.announced);
    ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", body)));
    const std::string path = LocalPath("size" + std::to_string(c.announced) + ".jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), c.result) << c.announced;
    if (c.result == DL_OK) {
      EXPECT_EQ(ReadFile(path), body) << c.announced;
    } else {
      EXPECT_FALSE(Exists(path)) << c.announced;
    }
  }
}

TEST_F(DownloadWorkerTest, UnannouncedLengthSkipsTheLowerLimitAndShowsHalfway) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\nab");
    conn.SleepMs(30);
    conn.Send("cde");
  });
  const std::string path = LocalPath("unannounced.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), DL_OK);
  EXPECT_EQ(ReadFile(path), "abcde");
  const auto progress = Progress();
  ASSERT_FALSE(progress.empty());
  for (intptr_t p : progress) EXPECT_EQ(p, 50);
}

TEST_F(DownloadWorkerTest, LengthFieldInAnySpellingMeetsTheLimits) {
  const std::string body = Body(30000);
  for (const char* field : {"content-length", "CONTENT-LENGTH", "X-Original-Content-Length: 100\r\nContent-Length"}) {
    ScriptedServer server(ScriptedServer::Reply(std::string("HTTP/1.1 200 OK\r\n") + field + ": 30000\r\n\r\n" + body));
    const std::string path = LocalPath("spelled.jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), DL_IMPROPER_SIZE) << field;
    EXPECT_FALSE(Exists(path)) << field;
    EXPECT_TRUE(Progress().empty()) << field;
  }
}

TEST_F(DownloadWorkerTest, BodyGrowingPastTheMaximumIsImproperAndRemoved) {
  // In pieces, so that the worker has written some of it before it knows.
  struct Case {
    const char* header;  // the fields after the status line
    size_t size;
    int result;
  } cases[] = {
      {"", 20480, DL_OK},                               // no length: exactly the maximum
      {"", 20481, DL_IMPROPER_SIZE},                    // no length: one byte more
      {"", 200000, DL_IMPROPER_SIZE},
      {"Content-Length: 15000\r\n", 200000, DL_IMPROPER_SIZE},  // longer than announced
  };
  for (const auto& c : cases) {
    const std::string body = Body(c.size);
    ScriptedServer server([&](ScriptedConnection& conn, const std::string&) {
      if (!conn.Send(std::string("HTTP/1.1 200 OK\r\n") + c.header + "\r\n")) return;
      for (size_t at = 0; at < body.size(); at += 4096) {
        if (!conn.Send(std::string_view(body).substr(at, 4096))) return;
        conn.SleepMs(2);
      }
    });
    // A name of its own: a file that was there before the task stays (the picture is written aside).
    const std::string path = LocalPath("grown" + std::to_string(c.size) + std::to_string(c.header[0] != 0) + ".jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), c.result) << c.header << c.size;
    if (c.result == DL_OK)
      EXPECT_EQ(ReadFile(path), body);
    else
      EXPECT_FALSE(Exists(path)) << c.header << c.size;
  }
}

TEST_F(DownloadWorkerTest, ZeroLengthGivesAnEmptyFile) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "")));
  const std::string path = LocalPath("empty.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), DL_OK);
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_TRUE(Progress().empty());
}

TEST_F(DownloadWorkerTest, ServerClosingInsideTheHeaderEndsTheHeaderRead) {
  // Whatever came decides: a status line of 200 goes on to an empty body.
  struct Case {
    const char* response;
    int result;
  } cases[] = {{"HTTP/1.1 200 OK\r\nContent-Le", DL_OK}, {"HTTP/1.1 404 Not Fo", DL_NETWORK_ERROR}};
  for (const auto& c : cases) {
    ScriptedServer server(ScriptedServer::Reply(c.response));
    const std::string path = LocalPath("closed.jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), c.result) << c.response;
    EXPECT_EQ(Exists(path), c.result == DL_OK) << c.response;
    std::filesystem::remove(path);
  }
}

TEST_F(DownloadWorkerTest, LongHeaderKeepsOnly767Characters) {
  const std::string filler = "X-Filler: " + std::string(900, 'f') + "\r\n";
  struct Case {
    std::string header;
    int result;
  } cases[] = {
      // The length lies past the kept text: unseen, so no limits and progress 50.
      {"HTTP/1.1 200 OK\r\n" + filler + "Content-Length: 5\r\n\r\n", DL_OK},
      // The length lies inside the kept text: seen, and below the limit.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + filler + "\r\n", DL_IMPROPER_SIZE},
  };
  for (const auto& c : cases) {
    ScriptedServer server(ScriptedServer::Reply(c.header + "hello"));
    const std::string path = LocalPath("long" + std::to_string(c.result) + ".jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 10240, 20480), c.result);
    if (c.result == DL_OK) {
      EXPECT_EQ(ReadFile(path), "hello");
      EXPECT_EQ(Progress(), std::vector<intptr_t>{50});
    } else {
      EXPECT_FALSE(Exists(path));
    }
  }
}

TEST_F(DownloadWorkerTest, HeaderThatNeverEndsIsGivenUp) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\n");
    const std::string line = "X-More: " + std::string(1000, 'm') + "\r\n";
    for (int i = 0; i < 1000 && conn.Send(line); ++i) {
    }
  });
  const std::string path = LocalPath("endless.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_NETWORK_ERROR);
  EXPECT_FALSE(Exists(path));
}

TEST_F(DownloadWorkerTest, ProgressNeverPassesFullWhenTheBodyIsLonger) {
  // The rest follows only once the first 7 bytes have been reported: 70 percent.
  std::atomic<bool> firstSeen{false};
  ScriptedServer server([&firstSeen](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456");
    for (int i = 0; i < 500 && !firstSeen; ++i) conn.SleepMs(10);
    conn.Send(Body(5000));
    conn.SleepMs(30);
    conn.Send(Body(5000));
  });
  m_onStarted = [&] {
    EXPECT_TRUE(m_owner.WaitFor(WM_DOWNLOAD_PROGRESS, 1));
    firstSeen = true;
  };
  const std::string path = LocalPath("longer.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_OK);
  EXPECT_EQ(std::filesystem::file_size(path), 10007u);
  const auto progress = Progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 70);
  for (intptr_t p : progress) EXPECT_LE(p, 100);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(DownloadWorkerTest, LengthBeyond32BitsIsImproperNotWrapped) {
  // 2^32 + 10 would wrap to 10, inside the limits.
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 4294967306\r\n\r\nabc"));
  const std::string path = LocalPath("huge.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 0, 512000), DL_IMPROPER_SIZE);
  EXPECT_FALSE(Exists(path));
}

TEST_F(DownloadWorkerTest, CancelCutsTheBodyAndKeepsThePart) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    const std::string chunk = Body(100);
    for (int i = 0; i < 1000 && conn.Send(chunk); ++i) conn.SleepMs(10);
  });
  m_onStarted = [this] {
    EXPECT_TRUE(m_owner.WaitFor(WM_DOWNLOAD_PROGRESS, 1));
    m_worker.m_bCancel[0] = 1;
  };
  const std::string path = LocalPath("cut.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  const auto size = std::filesystem::file_size(path);
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 100000u);
  // What arrived before the cut is in the file, in order.
  const std::string part = ReadFile(path);
  const std::string chunk = Body(100);
  for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], chunk[i % chunk.size()]) << i;
}

TEST_F(DownloadWorkerTest, ProgressIsPostedOncePerStepOfThePercentage) {
  const std::string body = Body(1 << 20);
  // In pieces of all sizes, so that the worker's receives end anywhere.
  auto trickle = [&body](ScriptedConnection& conn, const std::string& header) {
    if (!conn.Send(header)) return;
    for (size_t at = 0, piece = 1000; at < body.size(); at += piece, piece = piece * 3 % 70001 + 100)
      if (!conn.Send(std::string_view(body).substr(at, piece))) return;
  };
  ScriptedServer announced([&](ScriptedConnection& conn, const std::string&) {
    trickle(conn, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  });
  EXPECT_EQ(Fetch(announced.Url("/a.jpg"), LocalPath("steps.jpg"), 0, 2 << 20), DL_OK);
  auto progress = Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()) == progress.end())
      << "each message a new, higher percentage";
  // The last step, the body whole, comes as the result instead.
  EXPECT_LT(progress.back(), 100);

  ScriptedServer unannounced([&](ScriptedConnection& conn, const std::string&) {
    trickle(conn, "HTTP/1.1 200 OK\r\n\r\n");
  });
  EXPECT_EQ(Fetch(unannounced.Url("/a.jpg"), LocalPath("half.jpg"), 0, 2 << 20), DL_OK);
  EXPECT_EQ(Progress(), std::vector<intptr_t>{50});
  EXPECT_EQ(ReadFile(LocalPath("half.jpg")), body);
}

TEST_F(DownloadWorkerTest, TaskCutWhileQueuedEndsWithoutAConnection) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "abc")));
  // Each lane's flag belongs to its own task.
  m_worker.m_bCancel[1] = 1;
  m_worker.m_bCancel[0] = 0;
  EXPECT_EQ(Fetch(server.Url("/cut.jpg"), LocalPath("cut.jpg"), 0, 512000, 1), DL_CUT);
  EXPECT_FALSE(Exists(LocalPath("cut.jpg")));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), LocalPath("a.jpg")), DL_OK);
  EXPECT_EQ(ReadFile(LocalPath("a.jpg")), "abc");
}

TEST_F(DownloadWorkerTest, StalledBodyTimesOutAsCut) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    WaitForPeerClose(conn, 8000);
  });
  const std::string path = LocalPath("stalled.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  EXPECT_EQ(ReadFile(path), "0123456789");
}

// A TCP socket bound to a free loopback port (addr receives it), or -1.
int BindLoopback(sockaddr_in& addr) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  return fd;
}

TEST_F(DownloadWorkerTest, AddressFailuresAreNetworkErrors) {
  // A port that is bound but not listening refuses the connection.
  sockaddr_in addr{};
  const int bound = BindLoopback(addr);
  ASSERT_GE(bound, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.jpg";

  for (const std::string& url : {std::string("not an address"), std::string("http://nonexistent.invalid/a.jpg"), refused}) {
    const std::string path = LocalPath("fail.jpg");
    EXPECT_EQ(Fetch(url, path), DL_NETWORK_ERROR) << url;
    EXPECT_FALSE(Exists(path)) << url;
  }
  close(bound);
}

TEST_F(DownloadWorkerTest, LocalFileProblems) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", Body(3000))));
  // A file that cannot be created counts as an improper size; a folder that
  // is not there is the disk's fault, not the server's, and says so.
  const int missing = Fetch(server.Url("/a.jpg"), LocalPath("no/such/folder/a.jpg"));
  EXPECT_EQ(DoneResult(static_cast<uintptr_t>(missing)), DL_IMPROPER_SIZE);
  EXPECT_EQ(DoneLocalError(static_cast<uintptr_t>(missing)), ENOENT);
  // A picture that cannot be written whole is cut, never reported as done; a
  // device in the file's place is written to but never removed.
  if (std::filesystem::exists("/dev/full")) {
    const int full = Fetch(server.Url("/a.jpg"), "/dev/full");
    EXPECT_EQ(DoneResult(static_cast<uintptr_t>(full)), DL_CUT);
    EXPECT_EQ(DoneLocalError(static_cast<uintptr_t>(full)), ENOSPC);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    // Nothing of the refused bytes reaches the next picture.
    const std::string body = Body(3000);
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), LocalPath("after.jpg")), DL_OK);
    EXPECT_EQ(ReadFile(LocalPath("after.jpg")), body);
  }
}

// On a disk that fills up midway the picture is removed whole, and the
// result tells the disk's reason apart from the network's; on a read-only
// disk no file is made at all.
TEST_F(DownloadWorkerTest, AFullOrReadOnlyDiskIsALocalFaultAndLeavesNoFile) {
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", Body(200000))));
  const int full = Fetch(server.Url("/big.jpg"), fs.File("big.jpg"));
  EXPECT_EQ(DoneResult(static_cast<uintptr_t>(full)), DL_CUT);
  EXPECT_EQ(DoneLocalError(static_cast<uintptr_t>(full)), ENOSPC);
  EXPECT_FALSE(Exists(fs.File("big.jpg")));
  EXPECT_TRUE(std::filesystem::is_empty(fs.Path()));

  ASSERT_TRUE(fs.MakeReadOnly());
  const int readOnly = Fetch(server.Url("/big.jpg"), fs.File("big.jpg"));
  EXPECT_EQ(DoneResult(static_cast<uintptr_t>(readOnly)), DL_IMPROPER_SIZE);
  EXPECT_EQ(DoneLocalError(static_cast<uintptr_t>(readOnly)), EROFS);
}

// A picture appears under its name only once it is whole: an earlier file of
// the same name stays as it was while the new one is on its way, and a cut
// download (network or user) still keeps its part under the name.
TEST_F(DownloadWorkerTest, APictureGetsItsNameOnlyWhenItEnds) {
  const std::string path = LocalPath("same.jpg");
  {
    std::ofstream old(path, std::ios::binary);
    old << "OLD PICTURE";
  }
  Gate gate;
  ScriptedServer server([&](ScriptedConnection& c, const std::string&) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + Body(4000));
    gate.Wait();
    c.Send(Body(10000).substr(4000));
  });
  m_onStarted = [&] {
    EXPECT_TRUE(m_owner.WaitFor(WM_DOWNLOAD_PROGRESS, 1, 15000));
    EXPECT_EQ(ReadFile(path), "OLD PICTURE");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path().toStdString()),
                            std::filesystem::directory_iterator()),
              1);
    gate.OpenAll();
  };
  EXPECT_EQ(Fetch(server.Url("/same.jpg"), path), DL_OK);
  EXPECT_EQ(ReadFile(path), Body(10000));
}

}  // namespace

TEST_F(DownloadWorkerTest, CancelReachesAConnectionThatIsStillOpening) {
  // A listener that never accepts: once its queue is full, the kernel drops
  // further connection requests and connect() waits for the system's time-out.
  sockaddr_in addr{};
  const int listener = BindLoopback(addr);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  m_onStarted = [this] {
    QThread::msleep(600);
    m_worker.m_bCancel[0] = 1;
  };
  const std::string path = LocalPath("never.jpg");
  EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.jpg", path), DL_CUT);
  EXPECT_FALSE(Exists(path));
  for (int f : fillers) close(f);
  close(listener);
}

TEST_F(DownloadWorkerTest, CancelReachesAHeaderThatTrickles) {
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nX-Slow: ");
    for (int i = 0; i < 300 && conn.Send("a"); ++i) conn.SleepMs(100);
  });
  m_onStarted = [&] {
    ProcessEventsUntil([&] { return !server.Requests().empty(); });
    QThread::msleep(300);
    m_worker.m_bCancel[0] = 1;
  };
  const std::string path = LocalPath("trickle.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  EXPECT_FALSE(Exists(path));
}

TEST_F(DownloadWorkerTest, SecurePictureComesOverTls) {
  // The plain request of old, byte for byte (ModernPictures=0).
  m_worker.m_bModernPictures = false;
  const std::string body = Body(300000);  // many TLS records
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", body)),
                        MakeTlsServerContext(TlsCertificateKind::Good));
  const std::string port = std::to_string(server.port());
  for (const std::string& url : {server.Url("/pics/a.jpg?x=1"), "HTTPS://localhost:" + port + "/pics/a.jpg?x=1"}) {
    const std::string path = LocalPath("secure.jpg");
    EXPECT_EQ(Fetch(url, path), DL_OK) << url;
    EXPECT_EQ(ReadFile(path), body) << url;
    // Record after record, up to the step before the whole.
    const auto progress = Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back(), 50);
    EXPECT_LT(progress.back(), 100);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::string("GET /pics/a.jpg?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n") + kSecureRequestTail);
  EXPECT_EQ(requests[1], std::string("GET /pics/a.jpg?x=1 HTTP/1.1\r\nHost: localhost\r\n") + kSecureRequestTail);

  // The size limits hold as for plain pictures.
  const std::string path = LocalPath("limited.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path, 0, 200000), DL_IMPROPER_SIZE);
  EXPECT_FALSE(Exists(path));
}

TEST_F(DownloadWorkerTest, CertificateThatDoesNotVerifyIsANetworkError) {
  for (TlsCertificateKind kind :
       {TlsCertificateKind::WrongHost, TlsCertificateKind::Expired, TlsCertificateKind::SelfSigned}) {
    ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "abc")), MakeTlsServerContext(kind));
    const std::string path = LocalPath("refused.jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_NETWORK_ERROR) << static_cast<int>(kind);
    EXPECT_FALSE(Exists(path)) << static_cast<int>(kind);
    EXPECT_TRUE(server.Requests().empty()) << static_cast<int>(kind);
  }
  // A plain server behind an https address: no handshake within the time-out,
  // and the request is never sent in the clear.
  ScriptedServer plain(ScriptedServer::Reply(HttpResponse("200 OK", "abc")));
  const std::string path = LocalPath("plain.jpg");
  EXPECT_EQ(Fetch("https://127.0.0.1:" + std::to_string(plain.port()) + "/a.jpg", path), DL_NETWORK_ERROR);
  EXPECT_FALSE(Exists(path));
  for (const std::string& head : plain.Requests()) EXPECT_EQ(head.find("GET"), std::string::npos);
}

TEST_F(DownloadWorkerTest, SecureBodyIsCutByTheTimeOutAndByCancel) {
  ScriptedServer server(
      [](ScriptedConnection& conn, const std::string&) {
        conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        WaitForPeerClose(conn, 8000);
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  const std::string path = LocalPath("stalled.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  EXPECT_EQ(ReadFile(path), "0123456789");

  // The cancel flag ends the wait at once, not after the time-out.
  QElapsedTimer clock;
  m_onStarted = [&] {
    EXPECT_TRUE(m_owner.WaitFor(WM_DOWNLOAD_PROGRESS, 1));
    clock.start();
    m_worker.m_bCancel[0] = 1;
  };
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(ReadFile(path), "0123456789");
}

// Redirections: each hop a new request; the task's file takes the final body.
class RedirectionTest : public DownloadWorkerTest {
 protected:
  static std::string Moved(int code, const std::string& location, std::string_view body = "moved") {
    return HttpResponse(std::to_string(code) + " Moved", body, "Location: " + location + "\r\n");
  }
  ScriptedServer secure{ScriptedServer::Routes({{"/a.jpg", HttpResponse("200 OK", "SECURE")}},
                                               HttpResponse("404 Not Found", "")),
                        MakeTlsServerContext(TlsCertificateKind::Good)};
  ScriptedServer plain{[this](ScriptedConnection& c, const std::string& head) {
    const std::string path = RequestPath(head);
    // /hop/N sends the picture on to /hop/N-1, /hop/0 is the picture.
    if (path.rfind("/hop/", 0) == 0) {
      const int n = std::stoi(path.substr(5));
      static constexpr int CODES[] = {301, 302, 303, 307, 308};
      c.Send(n == 0 ? HttpResponse("200 OK", "PLAIN") : Moved(CODES[n % 5], "/hop/" + std::to_string(n - 1)));
    } else if (path == "/up") {
      c.Send(Moved(302, secure.Url("/a.jpg")));
    } else if (path == "/dir/rel") {
      c.Send(Moved(307, "../hop/0"));
    } else if (path == "/nowhere") {
      c.Send(HttpResponse("302 Found", "moved"));
    } else {
      c.Send(HttpResponse("404 Not Found", ""));
    }
  }};
};

TEST_F(RedirectionTest, FollowedUpToFiveHopsAndOnlyUpToHttps) {
  ScriptedServer down(ScriptedServer::Routes({{"/down", Moved(301, plain.Url("/hop/0"))},
                                              {"/downcase", Moved(308, "HTTP://127.0.0.1:" +
                                                                           std::to_string(plain.port()) + "/hop/0")},
                                              {"/across", Moved(302, "//localhost:" + std::to_string(secure.port()) +
                                                                         "/a.jpg")}},
                                             HttpResponse("404 Not Found", "")),
                      MakeTlsServerContext(TlsCertificateKind::Good));
  const struct Case {
    std::string url;
    int result;
    const char* body;
  } cases[] = {
      {plain.Url("/hop/0"), DL_OK, "PLAIN"},
      {plain.Url("/hop/5"), DL_OK, "PLAIN"},  // five hops, through every redirection code
      {plain.Url("/hop/6"), DL_NETWORK_ERROR, nullptr},
      {plain.Url("/dir/rel"), DL_OK, "PLAIN"},
      {plain.Url("/up"), DL_OK, "SECURE"},
      {down.Url("/across"), DL_OK, "SECURE"},
      {down.Url("/down"), DL_NETWORK_ERROR, nullptr},
      {down.Url("/downcase"), DL_NETWORK_ERROR, nullptr},
      {plain.Url("/nowhere"), DL_NETWORK_ERROR, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = LocalPath("r" + std::to_string(n++) + ".jpg");
    EXPECT_EQ(Fetch(c.url, path), c.result) << c.url;
    if (c.body)
      EXPECT_EQ(ReadFile(path), c.body) << c.url;
    else
      EXPECT_FALSE(Exists(path)) << c.url;
  }
  // Each hop asked its own host (on its own port).
  const auto requests = plain.Requests();
  const std::string hop0 = "GET /hop/0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(plain.port()) + "\r\n";
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [&](const std::string& r) { return r.rfind(hop0, 0) == 0; }),
            3)
      << "never reached from a secure address";
  EXPECT_EQ(secure.Requests().back().rfind(
                "GET /a.jpg HTTP/1.1\r\nHost: localhost:" + std::to_string(secure.port()) + "\r\n", 0),
            0u);
}

TEST_F(RedirectionTest, NotFollowedWhenTurnedOff) {
  m_worker.m_bFollowRedirects = false;
  const std::string path = LocalPath("off.jpg");
  EXPECT_EQ(Fetch(plain.Url("/up"), path), DL_NETWORK_ERROR);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(plain.Requests().size(), 1u);
  EXPECT_TRUE(secure.Requests().empty());
}

namespace {

// An https server whose connections serve request after request: answer
// gives, for the n-th request (from 1) of the c-th connection (from 1), the
// bytes to send and whether to close after them. It counts connections and
// keeps every request head.
class KeptServer {
 public:
  struct Reply {
    std::string bytes;
    bool close = false;
  };
  using Answer = std::function<Reply(int connection, int request, const std::string& head)>;

  explicit KeptServer(Answer answer)
      : m_answer(std::move(answer)),
        m_server([this](ScriptedConnection& conn, const std::string& first) { Serve(conn, first); },
                 MakeTlsServerContext(TlsCertificateKind::Good)) {}
  ~KeptServer() { m_stopping = true; }

  std::string Url(std::string_view path) const { return m_server.Url(path); }
  int Connections() const { return m_connections; }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // When the client closed the connection after its last request, or
  // nullopt while it has not.
  std::optional<std::chrono::steady_clock::time_point> ClientClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
  }

 private:
  void Serve(ScriptedConnection& conn, std::string head) {
    const int number = ++m_connections;
    for (int request = 1; !head.empty(); ++request) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(head);
      }
      const Reply reply = m_answer(number, request, head);
      if (!conn.Send(reply.bytes) || reply.close) return;
      // The next request, or the client's close; the test's end stops the wait.
      for (;;) {
        if (m_stopping) return;
        pollfd pfd{conn.fd(), POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) break;
      }
      head = conn.ReadRequestHead();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = std::chrono::steady_clock::now();
  }

  Answer m_answer;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::optional<std::chrono::steady_clock::time_point> m_closed;
  ScriptedServer m_server;  // last: its threads use the members above
};

std::string Chunked(std::string_view body, size_t piece) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += piece) {
    const std::string_view chunk = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size;
    out += chunk;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

using KeptConnectionTest = DownloadWorkerTest;

}  // namespace

TEST_F(KeptConnectionTest, OneHandshakeServesPictureAfterPicture) {
  // The plain request of old, byte for byte (ModernPictures=0).
  m_worker.m_bModernPictures = false;
  // Lengths and chunks alike end a body where the next answer begins.
  KeptServer server([](int, int request, const std::string&) -> KeptServer::Reply {
    const std::string body = Body(1000u * static_cast<unsigned>(request));
    return {request % 2 ? HttpResponse("200 OK", body) : Chunked(body, 300)};
  });
  for (int i = 1; i <= 6; ++i) {
    const std::string path = LocalPath("kept" + std::to_string(i) + ".jpg");
    EXPECT_EQ(Fetch(server.Url("/" + std::to_string(i) + ".jpg"), path), DL_OK) << i;
    EXPECT_EQ(ReadFile(path), Body(1000u * static_cast<unsigned>(i))) << i;
  }
  EXPECT_EQ(server.Connections(), 1);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(requests[static_cast<size_t>(i - 1)],
              "GET /" + std::to_string(i) + ".jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kSecureRequestTail);
}

TEST_F(KeptConnectionTest, ChunkedBodies) {
  const struct Case {
    const char* body;  // what follows the header
    int result;
    const char* file;
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", DL_OK, "hello"},
      {"5;name=value\r\nhello\r\nA\r\n0123456789\r\n0\r\nX-Check: 1\r\n\r\n", DL_OK, "hello0123456789"},
      {"a\nabcdefghij\n0\n\n", DL_OK, "abcdefghij"},  // bare line feeds, lower-case size
      {"0\r\n\r\n", DL_OK, ""},
      {"zz\r\nhello\r\n0\r\n\r\n", DL_CUT, ""},          // no size
      {"5\r\nhelloXX0\r\n\r\n", DL_CUT, "hello"},        // no line end after the data
      {"10\r\nshort", DL_CUT, "short"},                  // the server closes inside a chunk
      {"5\r\nhello\r\n", DL_CUT, "hello"},               // ... or before the last chunk
  };
  for (const Case& c : cases) {
    KeptServer server([&c](int, int, const std::string&) -> KeptServer::Reply {
      return {std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + c.body, true};
    });
    const std::string path = LocalPath("chunked.jpg");
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), c.result) << c.body;
    EXPECT_EQ(ReadFile(path), c.file) << c.body;
    // A chunked body without a length announced shows halfway.
    for (intptr_t p : Progress()) EXPECT_EQ(p, 50) << c.body;
  }
}

TEST_F(KeptConnectionTest, AnswerThatEndsItsConnectionIsNotKept) {
  const struct Case {
    std::string answer;
    bool kept;
  } cases[] = {
      {HttpResponse("200 OK", "abc"), true},
      {HttpResponse("200 OK", "abc", "Connection: close\r\n"), false},
      {HttpResponse("200 OK", "abc", "connection: Keep-Alive, CLOSE\r\n"), false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", false},
      {"HTTP/1.1 200 OK\r\n\r\nabc", false},  // the body ends with the connection
  };
  for (const Case& c : cases) {
    KeptServer server([&c](int, int, const std::string&) -> KeptServer::Reply {
      // Where the answer leaves the end to the close, the server closes.
      return {c.answer, c.answer.find("Length") == std::string::npos};
    });
    for (const char* name : {"first.jpg", "second.jpg"}) {
      EXPECT_EQ(Fetch(server.Url("/a.jpg"), LocalPath(name)), DL_OK) << c.answer;
      EXPECT_EQ(ReadFile(LocalPath(name)), "abc") << c.answer;
    }
    EXPECT_EQ(server.Connections(), c.kept ? 1 : 2) << c.answer;
  }
}

TEST_F(KeptConnectionTest, ConnectionClosedByTheServerIsReplacedOnceAndNeverAfterABodyByte) {
  using Reply = KeptServer::Reply;
  const Reply picture{HttpResponse("200 OK", "PICTURE")};
  const Reply silentClose{"", true};
  const struct Case {
    const char* what;
    KeptServer::Answer answer;
    int result;          // of the second picture
    const char* file;    // its file afterwards, null when none
    int connections;
    size_t requests;
  } cases[] = {
      {"closed while idle", [&](int, int, const std::string&) { return Reply{picture.bytes, true}; }, DL_OK,
       "PICTURE", 2, 2},
      {"closed on the request", [&](int c, int r, const std::string&) { return c == 1 && r == 2 ? silentClose : picture; },
       DL_OK, "PICTURE", 2, 3},
      {"closed again on the new connection", [&](int c, int r, const std::string&) { return c == 1 && r == 1 ? picture : silentClose; },
       DL_NETWORK_ERROR, nullptr, 2, 3},
      {"closed inside the body",
       [&](int, int r, const std::string&) {
         return r == 1 ? picture : Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nPIC", true};
       },
       DL_CUT, "PIC", 1, 2},
  };
  for (const Case& c : cases) {
    KeptServer server(c.answer);
    EXPECT_EQ(Fetch(server.Url("/1.jpg"), LocalPath("1.jpg")), DL_OK) << c.what;
    const std::string path = LocalPath("2.jpg");
    std::filesystem::remove(path);
    EXPECT_EQ(Fetch(server.Url("/2.jpg"), path), c.result) << c.what;
    if (c.file)
      EXPECT_EQ(ReadFile(path), c.file) << c.what;
    else
      EXPECT_FALSE(Exists(path)) << c.what;
    EXPECT_EQ(server.Connections(), c.connections) << c.what;
    EXPECT_EQ(server.Requests().size(), c.requests) << c.what;
  }
}

TEST_F(KeptConnectionTest, CancelClosesTheKeptConnection) {
  std::atomic<bool> sawClose{false};
  KeptServer server([&sawClose](int, int request, const std::string&) -> KeptServer::Reply {
    if (request == 1) return {HttpResponse("200 OK", "abc")};
    return {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789", false};
  });
  EXPECT_EQ(Fetch(server.Url("/1.jpg"), LocalPath("1.jpg")), DL_OK);
  m_onStarted = [this] {
    EXPECT_TRUE(m_owner.WaitFor(WM_DOWNLOAD_PROGRESS, 1));
    m_worker.m_bCancel[0] = 1;
  };
  EXPECT_EQ(Fetch(server.Url("/2.jpg"), LocalPath("2.jpg")), DL_CUT);
  EXPECT_EQ(ReadFile(LocalPath("2.jpg")), "0123456789");
  // The server sees its connection end, not wait for the rest of the body.
  EXPECT_TRUE(ProcessEventsUntil([&] { return server.ClientClosed().has_value(); }, 5000));
  m_onStarted = nullptr;
  m_worker.m_bCancel[0] = 0;
  EXPECT_EQ(Fetch(server.Url("/3.jpg"), LocalPath("3.jpg")), DL_OK);
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(KeptConnectionTest, IdleConnectionClosesAfter15SecondsAndAtShutdown) {
  KeptServer idle([](int, int, const std::string&) -> KeptServer::Reply { return {HttpResponse("200 OK", "abc")}; });
  EXPECT_EQ(Fetch(idle.Url("/a.jpg"), LocalPath("a.jpg")), DL_OK);
  const auto fetched = std::chrono::steady_clock::now();
  ASSERT_TRUE(ProcessEventsUntil([&] { return idle.ClientClosed().has_value(); }, 40000));
  const auto waited = *idle.ClientClosed() - fetched;
  EXPECT_GE(waited, std::chrono::milliseconds(14500));
  EXPECT_LT(waited, std::chrono::seconds(30));

  KeptServer kept([](int, int, const std::string&) -> KeptServer::Reply { return {HttpResponse("200 OK", "abc")}; });
  EXPECT_EQ(Fetch(kept.Url("/a.jpg"), LocalPath("b.jpg")), DL_OK);
  const auto stopped = std::chrono::steady_clock::now();
  m_worker.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return kept.ClientClosed().has_value(); }, 5000));
  EXPECT_LT(*kept.ClientClosed() - stopped, std::chrono::seconds(3));
}

// Two tasks queued on the worker at once, as the frame hands them over (lanes 0
// and 1): the second is waiting when the first one ends. Returns both
// results, in the tasks' order.
class QueuedTasksTest : public DownloadWorkerTest {
 protected:
  // released opens once both are queued.
  std::pair<int, int> FetchBoth(const std::string& first, const std::string& firstPath, const std::string& second,
                                const std::string& secondPath, Gate& released) {
    const std::unique_ptr<PictureTask> tasks[2] = {NewTask(first, firstPath), NewTask(second, secondPath)};
    m_owner.messages.clear();
    for (int lane = 0; lane < 2; ++lane) {
      m_worker.m_bCancel[static_cast<size_t>(lane)] = 0;
      EXPECT_TRUE(m_worker.PostThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(lane),
                                             reinterpret_cast<intptr_t>(tasks[lane].get())));
    }
    released.OpenAll();
    if (!AwaitResults(2, first + " and " + second)) return {-1, -1};
    int results[2] = {-1, -1};
    for (const auto& done : m_owner.Of(WM_DOWNLOAD_DONE))
      for (int i = 0; i < 2; ++i)
        if (done.lParam == reinterpret_cast<intptr_t>(tasks[i].get())) results[i] = static_cast<int>(done.wParam);
    return {results[0], results[1]};
  }
};

TEST_F(QueuedTasksTest, TheQueuedPictureFromTheServerGoesOnTheSameConnection) {
  // The first answer waits until both tasks are queued.
  Gate released;
  KeptServer server([&released](int, int request, const std::string& head) -> KeptServer::Reply {
    if (request == 1) released.Wait();
    return {HttpResponse("200 OK", RequestPath(head) == "/1.jpg" ? "ONE" : "TWO")};
  });
  EXPECT_EQ(FetchBoth(server.Url("/1.jpg"), LocalPath("1.jpg"), server.Url("/2.jpg"), LocalPath("2.jpg"), released),
            std::make_pair(DL_OK, DL_OK));
  EXPECT_EQ(ReadFile(LocalPath("1.jpg")), "ONE");
  EXPECT_EQ(ReadFile(LocalPath("2.jpg")), "TWO");
  EXPECT_EQ(server.Connections(), 1);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestPath(requests[1]), "/2.jpg");
  // Nothing is left unanswered on the connection kept afterwards.
  EXPECT_EQ(Fetch(server.Url("/3.jpg"), LocalPath("3.jpg")), DL_OK);
  EXPECT_EQ(ReadFile(LocalPath("3.jpg")), "TWO");
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(QueuedTasksTest, ATaskForAnotherServerOrTheQuitMessageWaitsItsTurn) {
  Gate released;
  KeptServer secure([&released](int, int, const std::string&) -> KeptServer::Reply {
    released.Wait();
    return {HttpResponse("200 OK", "SECURE")};
  });
  ScriptedServer plain(ScriptedServer::Reply(HttpResponse("200 OK", "PLAIN")));
  EXPECT_EQ(FetchBoth(secure.Url("/1.jpg"), LocalPath("1.jpg"), plain.Url("/2.jpg"), LocalPath("2.jpg"), released),
            std::make_pair(DL_OK, DL_OK));
  EXPECT_EQ(ReadFile(LocalPath("1.jpg")), "SECURE");
  EXPECT_EQ(ReadFile(LocalPath("2.jpg")), "PLAIN");
  EXPECT_EQ(plain.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests().size(), 1u);

  // The quit message behind a picture ends the worker once the picture is
  // handed back, and the connection kept for the server with it.
  EXPECT_EQ(Fetch(secure.Url("/3.jpg"), LocalPath("3.jpg")), DL_OK);
  const auto last = NewTask(secure.Url("/4.jpg"), LocalPath("4.jpg"));
  m_owner.messages.clear();
  // The first connection ended when the plain picture came; only the second one's end counts from here, so the
  // first one's must have been seen before: its server thread may notice it late.
  ASSERT_TRUE(ProcessEventsUntil([&] { return secure.ClientClosed().has_value(); }, 5000));
  const auto posted = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_worker.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(last.get())));
  // Not fatal: the worker has the task, which must not go before its result.
  EXPECT_TRUE(m_worker.PostThreadMessage(WM_QUIT, 0, 0));
  ASSERT_TRUE(AwaitResults(1, secure.Url("/4.jpg")));
  EXPECT_EQ(m_owner.Of(WM_DOWNLOAD_DONE).back().wParam, static_cast<uintptr_t>(DL_OK));
  EXPECT_TRUE(ProcessEventsUntil([&] { return secure.ClientClosed().value_or(posted) > posted; }, 5000));
  m_worker.Stop();
  // The plain picture between took the place of the first connection.
  EXPECT_EQ(secure.Connections(), 2);
}

TEST_F(DownloadWorkerTest, BodyShorterThanAnnouncedIsCutAndATlsCloseWithoutItsAlertEndsTheBody) {
  const struct Case {
    bool secure;
    bool alert;  // the server closes with TLS's closing alert
    const char* response;
    int result;
  } cases[] = {
      {false, false, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", DL_CUT},
      {true, true, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", DL_CUT},
      {true, false, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", DL_CUT},
      {true, false, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nabcd", DL_OK},
      {true, false, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcd", DL_OK},  // none announced
      {true, false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", DL_CUT},
      {false, false, "HTTP/1.1 200 OK\r\n\r\nabcd", DL_OK},
  };
  for (const Case& c : cases) {
    const auto script = [&c](ScriptedConnection& conn, const std::string&) {
      conn.Send(c.response);
      // Without the alert: the socket ends before the closing alert can go.
      if (!c.alert) shutdown(conn.fd(), SHUT_RDWR);
    };
    std::unique_ptr<ScriptedServer> server =
        c.secure ? std::make_unique<ScriptedServer>(script, MakeTlsServerContext(TlsCertificateKind::Good))
                 : std::make_unique<ScriptedServer>(script);
    const std::string path = LocalPath("short.jpg");
    EXPECT_EQ(Fetch(server->Url("/a.jpg"), path), c.result) << c.response << " alert " << c.alert;
    // The part received stays for a later try.
    EXPECT_EQ(ReadFile(path), "abcd") << c.response;
  }
}

TEST_F(DownloadWorkerTest, BodyTrickledByteByByteIsCutWithinAMinute) {
  // Every byte comes well within the 5-second time-out; the body as a whole
  // would take hours.
  ScriptedServer server([](ScriptedConnection& conn, const std::string&) {
    if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 200 && conn.Send("x"); ++i) conn.SleepMs(500);
  });
  m_nResultWaitMs = 60000;
  const std::string path = LocalPath("trickled.jpg");
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_CUT);
  EXPECT_GT(std::filesystem::file_size(path), 0u);
}
