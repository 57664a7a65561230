#include "net/DownloadWorker.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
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
#include "support/PictureFiles.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TlsCertificates.h"
#include "support/TricklingRelay.h"
#include "support/WorkerFixture.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "core/BoundedText.h"
#include "platform/FileBytes.h"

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

class DownloadWorkerTest : public WorkerFixture {
 protected:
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
    return FetchTask(NewTask(url, localPath), minBytes, maxBytes, lane);
  }
  int FetchTask(const std::unique_ptr<PictureTask>& task, uint32_t minBytes = 0, uint32_t maxBytes = 512000,
                int lane = 0) {
    const std::string url(task->Url());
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
    m_lastTask = {task->m_strReason, task->m_bRetryLater, task->m_nRetryAfterMs};
    m_strSaved = task->m_strSavedPath;
    m_strReason = task->m_strReason;
    return static_cast<int>(results.back().wParam);
  }
  // What the worker handed the last task of Fetch besides its result.
  struct Handed {
    std::string reason;
    bool retryLater = false;
    int64_t retryAfterMs = -1;
  };
  Handed m_lastTask;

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

  std::function<void()> m_onStarted;
  int m_nResultWaitMs = 15000;
  // The last fetched task's saved path and reason.
  std::string m_strSaved;
  std::string m_strReason;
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

TEST_F(DownloadWorkerTest, HeaderThatDoesNotEndIsAFailureNeverABody) {
  // A header cut by the server's close, or by a pause past the time-out, is
  // no answer: nothing of it, and nothing after it, reaches a file. A pause
  // after an accepted status line cuts the picture as a pause in its body would.
  const struct Case {
    const char* before;  // sent at once
    int pauseMs;         // then a pause, 0 for a close
    int result;
    const char* reason;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Le", 0, DL_NETWORK_ERROR, "answer header cut"},
      {"HTTP/1.1 404 Not Fo", 0, DL_NETWORK_ERROR, "answer header cut"},
      {"HTTP/1.1 200 OK\r\n", 5600, DL_CUT, "no answer for 5 s"},
      {"HTTP/1.1 404 Not Found\r\n", 5600, DL_NETWORK_ERROR, "no answer for 5 s"},
  };
  for (const bool secure : {false, true}) {
    for (const Case& c : cases) {
      const auto script = [&c](ScriptedConnection& conn, const std::string&) {
        if (!conn.Send(c.before) || c.pauseMs == 0) return;
        conn.SleepMs(c.pauseMs);
        conn.Send("Content-Type: image/jpeg\r\n\r\nPICTURE");
      };
      std::unique_ptr<ScriptedServer> server =
          secure ? std::make_unique<ScriptedServer>(script, MakeTlsServerContext(TlsCertificateKind::Good))
                 : std::make_unique<ScriptedServer>(script);
      const std::string path = LocalPath("cut.jpg");
      EXPECT_EQ(Fetch(server->Url("/a.jpg"), path), c.result) << c.before << c.pauseMs << secure;
      EXPECT_FALSE(Exists(path)) << c.before << c.pauseMs << secure;
      EXPECT_EQ(m_strReason, c.reason) << c.before << c.pauseMs << secure;
    }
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

TEST_F(DownloadWorkerTest, PausedDownloadHasNoReason) {
  // A pause ends the wait on the server, which did nothing wrong: the task is
  // cut with no reason to show, over http and https, in the handshake, the
  // header and the body.
  auto bodyThenWait = [](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body(100));
    conn.SleepMs(2000);
  };
  auto headerThenWait = [](ScriptedConnection& conn, const std::string&) {
    conn.Send("HTTP/1.1 200 OK\r\n");
    conn.SleepMs(2000);
  };
  auto silent = [](ScriptedConnection& conn, const std::string&) { conn.SleepMs(2000); };
  const struct {
    const char* what;
    ScriptedServer::Script script;
    bool secure;
    const char* scheme;
  } cases[] = {
      {"http body", bodyThenWait, false, "http"},
      {"https body", bodyThenWait, true, "https"},
      {"https header", headerThenWait, true, "https"},
      // A plain server that never answers the handshake.
      {"https handshake", silent, false, "https"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script, c.secure ? MakeTlsServerContext(TlsCertificateKind::Good) : nullptr);
    m_onStarted = [this] {
      QThread::msleep(500);
      m_worker.m_bCancel[0] = 1;
    };
    m_strReason = "unset";
    const std::string url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/a.jpg";
    EXPECT_EQ(Fetch(url, LocalPath("paused.jpg")), DL_CUT) << c.what;
    EXPECT_EQ(m_strReason, "") << c.what;
    m_worker.m_bCancel[0] = 0;
  }
  m_onStarted = nullptr;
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
  // A picture that cannot be written whole is cut, never reported as done,
  // and nothing of it stays: a file size limit stands in for a full disk.
  {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int tooBig = Fetch(server.Url("/a.jpg"), LocalPath("limited.jpg"));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(DoneResult(static_cast<uintptr_t>(tooBig)), DL_CUT);
    EXPECT_EQ(DoneLocalError(static_cast<uintptr_t>(tooBig)), EFBIG);
    EXPECT_FALSE(Exists(LocalPath("limited.jpg")));
    EXPECT_TRUE(m_strSaved.empty());
  }
  // Nothing of the refused bytes reaches the next picture.
  const std::string body = Body(3000);
  EXPECT_EQ(Fetch(server.Url("/a.jpg"), LocalPath("after.jpg")), DL_OK);
  EXPECT_EQ(ReadFile(LocalPath("after.jpg")), body);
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

// A picture appears under its name only once it is whole, and never in
// another file's place: an earlier file of the name stays as it was, and the
// new picture takes the next free name.
TEST_F(DownloadWorkerTest, APictureGetsItsNameOnlyWhenItEndsAndNeverReplacesAFile) {
  m_bKeepEarlierFiles = true;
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
  EXPECT_EQ(ReadFile(path), "OLD PICTURE");
  EXPECT_EQ(m_strSaved, LocalPath("same_1.jpg"));
  EXPECT_EQ(ReadFile(m_strSaved), Body(10000));
}

// Names are predictable, so whoever may write the folder can plant something
// under the next one: a named pipe (which would block the worker, or end the
// process once its reader goes), a link to a file elsewhere (which would be
// overwritten), a dangling link (which would make a file elsewhere), a folder.
// None is opened, followed or replaced: the picture takes the next free name.
TEST_F(DownloadWorkerTest, WhatIsPlantedUnderTheNameIsLeftAloneAndThePictureTakesTheNextName) {
  m_bKeepEarlierFiles = true;
  QTemporaryDir elsewhere;
  const std::string outside = elsewhere.path().toStdString() + "/victim";
  const std::string dangling = elsewhere.path().toStdString() + "/made-there";
  {
    std::ofstream victim(outside, std::ios::binary);
    victim << "NOT YOURS";
  }
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", Body(3000))));
  const struct {
    const char* what;
    std::function<int(const std::string&)> plant;
  } cases[] = {
      {"named pipe", [](const std::string& at) { return mkfifo(at.c_str(), 0666); }},
      {"link to a file", [&](const std::string& at) { return symlink(outside.c_str(), at.c_str()); }},
      {"dangling link", [&](const std::string& at) { return symlink(dangling.c_str(), at.c_str()); }},
      {"folder", [](const std::string& at) { return mkdir(at.c_str(), 0755); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "planted" + std::to_string(n++);
    const std::string path = LocalPath(name + ".jpg");
    ASSERT_EQ(c.plant(path), 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_EQ(Fetch(server.Url("/a.jpg"), path), DL_OK);
    EXPECT_EQ(m_strSaved, LocalPath(name + "_1.jpg"));
    EXPECT_EQ(ReadFile(m_strSaved), Body(3000));
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(ReadFile(outside), "NOT YOURS");
  EXPECT_FALSE(Exists(dangling));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path().toStdString()),
                          std::filesystem::directory_iterator()),
            1);
}

// A page's own folder is made by the program: anything else found under its
// name (a link to a folder elsewhere, a file) is not written into; that
// picture fails alone, and the output folder is not at fault.
TEST_F(DownloadWorkerTest, APageFolderThatIsNotTheProgramsOwnFailsThePictureAlone) {
  QTemporaryDir elsewhere;
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", Body(3000))));
  const std::string linked = LocalPath("linked-page");
  ASSERT_EQ(symlink(elsewhere.path().toStdString().c_str(), linked.c_str()), 0);
  {
    std::ofstream file(LocalPath("file-page"), std::ios::binary);
  }
  const struct {
    const char* sub;
    int result;
  } cases[] = {{"linked-page", static_cast<int>(DL_IMPROPER_SIZE)},
               {"file-page", static_cast<int>(DL_IMPROPER_SIZE)},
               {"new-page", DL_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub);
    auto task = NewTask(server.Url("/a.jpg"), LocalPath("x.jpg"));
    task->m_Target.pageFolder = c.sub;
    const int result = FetchTask(task);
    EXPECT_EQ(result, c.result);
    if (result == DL_OK) {
      EXPECT_EQ(m_strSaved, LocalPath(std::string(c.sub) + "/x.jpg"));
      EXPECT_EQ(ReadFile(m_strSaved), Body(3000));
    } else {
      EXPECT_EQ(m_strReason, "cannot create " + LocalPath(std::string(c.sub) + "/x.jpg") + ": " + std::strerror(EEXIST));
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path().toStdString()));
}

// What came decides: an HTML page or a text is no picture (a cookie wall, a
// soft 404, an "upgrade your browser" page), whatever name it came under;
// picture bytes are a picture whatever type the server claims; and a name
// without a picture extension takes the picture's. Without ModernPictures
// every accepted answer is kept under the address's name.
TEST_F(DownloadWorkerTest, OnlyPicturesCountAndANameTakesThePicturesExtension) {
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + Body(100);
  const std::string page = "<!DOCTYPE html>\n<html><body>Please sign in</body></html>";
  // An AVIF whose major brand is the general image format's: "avif" is
  // among its compatible brands only.
  const std::string avif = std::string("\0\0\0\x18" "ftypmif1\0\0\0\0" "mif1avif", 24) + Body(100);
  auto typed = [](const char* type, const std::string& body) {
    return HttpResponse("200 OK", body, std::string("Content-Type: ") + type + "\r\n");
  };
  ScriptedServer server(ScriptedServer::Routes(
      {{"/png.php", typed("image/png", png)},
       {"/jpeg.php", HttpResponse("200 OK", jpeg)},
       {"/webp.php", typed("image/webp", "opaque")},
       {"/known.jpg", typed("image/png; q=1", png)},
       {"/bare", typed("IMAGE/GIF", "GIF89a" + Body(20))},
       {"/other.php", typed("application/octet-stream", "opaque")},
       {"/avif.php", typed("application/octet-stream", avif)},
       {"/typed.jpg", typed("text/html; charset=utf-8", page)},
       {"/soft404.jpg", typed("image/jpeg", "\xEF\xBB\xBF \n" + page)},
       {"/text.jpg", typed("text/plain", "Not Found")},
       {"/late-type.jpg", HttpResponse("200 OK", "Not Found",
                                       "Set-Cookie: s=" + std::string(2000, 'c') + "\r\nContent-Type: text/plain\r\n")},
       {"/xhtml.jpg", typed("application/xhtml+xml", "<?xml version=\"1.0\"?><html/>")},
       {"/png-as-text.jpg", typed("text/plain", png)},
       {"/private.jpg", HttpResponse("302 Found", "", "Location: /login\r\n")},
       {"/login", typed("text/html", page)}},
      HttpResponse("404 Not Found", "")));
  const struct {
    const char* path;
    bool modern;
    int result;
    const char* saved;  // the file kept; "" for none
    const char* reason;
  } cases[] = {
      {"/png.php", true, DL_OK, "png.png", ""},
      {"/jpeg.php", true, DL_OK, "jpeg.jpg", ""},
      {"/webp.php", true, DL_OK, "webp.webp", ""},
      {"/known.jpg", true, DL_OK, "known.jpg", ""},
      {"/bare", true, DL_OK, "bare.gif", ""},
      {"/other.php", true, DL_OK, "other.php", ""},
      {"/avif.php", true, DL_OK, "avif.avif", ""},
      {"/typed.jpg", true, DL_NETWORK_ERROR, "", "not a picture: text/html"},
      {"/soft404.jpg", true, DL_NETWORK_ERROR, "", "not a picture: an HTML page"},
      {"/text.jpg", true, DL_NETWORK_ERROR, "", "not a picture: text/plain"},
      {"/late-type.jpg", true, DL_NETWORK_ERROR, "", "not a picture: text/plain"},
      {"/xhtml.jpg", true, DL_NETWORK_ERROR, "", "not a picture: application/xhtml+xml"},
      {"/png-as-text.jpg", true, DL_OK, "png-as-text.jpg", ""},
      {"/private.jpg", true, DL_NETWORK_ERROR, "", "not a picture: text/html"},
      {"/png.php", false, DL_OK, "png.php", ""},
      {"/typed.jpg", false, DL_OK, "typed.jpg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.modern ? " modern" : " design"));
    m_worker.m_bModernPictures = c.modern;
    const QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + c.path;
    EXPECT_EQ(Fetch(server.Url(c.path), path), c.result);
    EXPECT_EQ(m_strReason, c.reason);
    if (*c.saved) {
      EXPECT_EQ(m_strSaved, folder.path().toStdString() + "/" + c.saved);
      EXPECT_TRUE(Exists(m_strSaved));
    } else {
      EXPECT_EQ(m_strSaved, "");
      EXPECT_TRUE(std::filesystem::is_empty(folder.path().toStdString()));
    }
  }
  m_worker.m_bModernPictures = true;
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

// Every failure says why in words beyond its code: the server's status line,
// the system's text, the limit that refused the picture.
TEST_F(DownloadWorkerTest, FailuresCarryTheirReason) {
  sockaddr_in addr{};
  const int bound = BindLoopback(addr);
  ASSERT_GE(bound, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.jpg";
  ScriptedServer server(ScriptedServer::Routes(
      {{"/forbidden.jpg", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
       {"/busy.jpg", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\nContent-Length: 0\r\n\r\n"},
       {"/down.jpg", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"},
       {"/big.jpg", HttpResponse("200 OK", Body(3 * 1024))},
       {"/unannounced.jpg", "HTTP/1.1 200 OK\r\n\r\n" + Body(3 * 1024)},
       {"/short.jpg", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + Body(100)},
       {"/ok.jpg", HttpResponse("200 OK", Body(100))}},
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  struct Case {
    std::string url;
    uint32_t minBytes, maxBytes;
    int result;
    std::string reason;
    bool retryLater;
    int64_t retryAfterMs;
  };
  const Case cases[] = {
      {server.Url("/forbidden.jpg"), 0, 512000, DL_NETWORK_ERROR, "403 Forbidden", false, -1},
      {server.Url("/gone.jpg"), 0, 512000, DL_NETWORK_ERROR, "404 Not Found", false, -1},
      {server.Url("/busy.jpg"), 0, 512000, DL_NETWORK_ERROR, "429 Too Many Requests", true, 7000},
      {server.Url("/down.jpg"), 0, 512000, DL_NETWORK_ERROR, "503 Service Unavailable", true, -1},
      {refused, 0, 512000, DL_NETWORK_ERROR, "Connection refused", false, -1},
      {server.Url("/big.jpg"), 0, 2 * 1024, DL_IMPROPER_SIZE, "larger than the 2 KB limit", false, -1},
      {server.Url("/unannounced.jpg"), 0, 2 * 1024, DL_IMPROPER_SIZE, "larger than the 2 KB limit", false, -1},
      {server.Url("/big.jpg"), 4 * 1024, 512000, DL_IMPROPER_SIZE, "smaller than the 4 KB limit", false, -1},
      {server.Url("/short.jpg"), 0, 512000, DL_CUT, "connection closed before the picture ended", false, -1},
      {server.Url("/ok.jpg"), 0, 512000, DL_OK, "", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoneResult(static_cast<uintptr_t>(Fetch(c.url, LocalPath("reason.jpg"), c.minBytes, c.maxBytes))),
              c.result)
        << c.url;
    EXPECT_EQ(m_lastTask.reason, c.reason) << c.url;
    EXPECT_EQ(m_lastTask.retryLater, c.retryLater) << c.url;
    EXPECT_EQ(m_lastTask.retryAfterMs, c.retryAfterMs) << c.url;
    std::filesystem::remove(LocalPath("reason.jpg"));
  }
  close(bound);
}

namespace {

// A picture of width x height in format (a Qt writer's name, or "GIF").
std::string PictureBytes(const char* format, int width, int height) {
  if (std::string_view(format) == "GIF") {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/p.gif";
    if (!WriteGif(path, width, height, {Qt::black, Qt::white}, 0, {PatternFrame(width, height, 2)})) return {};
    return ReadFileBytes(path);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!PatternImage(width, height).save(&buffer, format)) return {};
  return bytes.toStdString();
}

// COM segments of filler right after a JPEG's start marker: its frame header,
// and with it the size, comes only after fill bytes.
std::string JpegWithLongHeader(const std::string& jpeg, size_t fill) {
  std::string segments;
  while (fill > 0) {
    const size_t n = std::min<size_t>(fill, 60000);
    segments += "\xFF\xFE";
    segments += static_cast<char>((n + 2) >> 8);
    segments += static_cast<char>((n + 2) & 0xFF);
    segments += std::string(n, 'c');
    fill -= n;
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

}  // namespace

TEST_F(DownloadWorkerTest, DimensionLimitsReadTheHeaderOfEachFormat) {
  // The WebP picture is made by Qt's image formats plugin; libwebp reads it.
  const bool webp = QImageWriter::supportedImageFormats().contains("webp");
  struct Limits {
    uint32_t minWidth, minHeight, maxWidth, maxHeight;
  };
  const struct {
    int width, height;
    Limits limits;
    const char* reason;  // empty: downloaded
  } cases[] = {
      {120, 90, {200, 200, 0, 0}, "120x90 is smaller than the 200x200 limit"},
      {300, 90, {200, 200, 0, 0}, "300x90 is smaller than the 200x200 limit"},
      {200, 200, {200, 200, 200, 200}, ""},
      {120, 90, {100, 0, 0, 0}, ""},
      {120, 90, {0, 100, 0, 0}, "120x90 is smaller than the *x100 limit"},
      {640, 90, {0, 0, 600, 0}, "640x90 is larger than the 600x* limit"},
      {64, 700, {0, 0, 0, 600}, "64x700 is larger than the *x600 limit"},
      {64, 64, {0, 0, 0, 0}, ""},
  };
  for (const char* format : {"JPG", "PNG", "GIF", "WEBP"}) {
    if (std::string_view(format) == "WEBP" && !webp) {
      std::printf("WebP not checked: Qt's WebP plugin, which makes the picture, is not installed\n");
      continue;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
      const std::string body = PictureBytes(format, c.width, c.height);
      ASSERT_FALSE(body.empty());
      ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", body)));
      m_worker.m_nMinWidth = c.limits.minWidth;
      m_worker.m_nMinHeight = c.limits.minHeight;
      m_worker.m_nMaxWidth = c.limits.maxWidth;
      m_worker.m_nMaxHeight = c.limits.maxHeight;
      const std::string path = LocalPath("dimensions.jpg");
      const auto task = NewTask(server.Url("/p"), path);
      m_owner.messages.clear();
      ASSERT_TRUE(m_worker.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(task.get())));
      ASSERT_TRUE(AwaitResults(1, "dimensions"));
      const std::string reason = c.reason;
      EXPECT_EQ(m_owner.Of(WM_DOWNLOAD_DONE).back().wParam, reason.empty() ? DL_OK : DL_IMPROPER_SIZE);
      EXPECT_EQ(task->m_strReason, reason);
      EXPECT_EQ(Exists(path), reason.empty());
      std::filesystem::remove(path);
    }
  }
  m_worker.m_nMinWidth = m_worker.m_nMinHeight = m_worker.m_nMaxWidth = m_worker.m_nMaxHeight = 0;
}

// The size is known from the first bytes: a large picture outside the limits
// is refused while the rest of it is still on its way. A header longer than
// the first look is read when the picture is whole; a body no picture
// library reads is not refused.
TEST_F(DownloadWorkerTest, DimensionsAreJudgedAsSoonAsTheHeaderIsIn) {
  const std::string small = PictureBytes("PNG", 50, 40);
  const std::string padding(3 * 1024 * 1024, 'p');
  Gate rest;
  ScriptedServer held([&](ScriptedConnection& c, const std::string&) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(small.size() + padding.size()) + "\r\n\r\n" +
                small + padding.substr(0, 100 * 1024)))
      return;
    rest.Wait();
    c.Send(padding.substr(100 * 1024));
  });
  m_worker.m_nMinWidth = 100;
  const std::string path = LocalPath("early.png");
  EXPECT_EQ(Fetch(held.Url("/big.png"), path, 0, 10 * 1024 * 1024), DL_IMPROPER_SIZE);
  EXPECT_FALSE(Exists(path));
  rest.OpenAll();

  const std::string jpeg = PictureBytes("JPG", 50, 40);
  const struct {
    const char* name;
    std::string body;
    int result;
  } cases[] = {
      {"long header", JpegWithLongHeader(jpeg, 150000), DL_IMPROPER_SIZE},
      {"long header, within", JpegWithLongHeader(PictureBytes("JPG", 150, 40), 150000), DL_OK},
      {"not a picture", Body(100000), DL_OK},
      {"cut header", jpeg.substr(0, 10), DL_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", c.body)));
    const std::string file = LocalPath("whole.jpg");
    EXPECT_EQ(Fetch(server.Url("/w.jpg"), file, 0, 10 * 1024 * 1024), c.result);
    EXPECT_EQ(Exists(file), c.result == DL_OK);
    std::filesystem::remove(file);
  }
  m_worker.m_nMinWidth = 0;
}

TEST_F(DownloadWorkerTest, AnswerFramingFollowsHttp11OverPlainAndSecureConnections) {
  const std::string longCoding = "Transfer-Encoding: " + std::string(280, 'x') + ", chunked\r\n";
  std::string nineInterim, eightInterim;
  for (int i = 0; i < 9; ++i) (i < 8 ? eightInterim : nineInterim) += "HTTP/1.1 100 Continue\r\n\r\n";
  nineInterim += eightInterim;
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string manyTinyChunks;
  for (int i = 0; i < 100; ++i) manyTinyChunks += "1;ext=" + std::string(1000, 'e') + "\r\nx\r\n";
  const struct Case {
    std::string answer;
    int result;
    const char* file;  // null: none afterwards, or a cut one's part not looked at
    const char* reason;
  } cases[] = {
      // Codings too long to read leave the framing unknown: refused, never guessed at.
      {"HTTP/1.1 200 OK\r\n" + longCoding + "\r\n5\r\nhello\r\n0\r\n\r\n", DL_NETWORK_ERROR, nullptr,
       "Transfer-Encoding too long"},
      // A field that comes twice is one list; its last coding decides.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       DL_OK, "hello", ""},
      // The chunks decide where the body ends, not a length beside them.
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", DL_OK,
       "hello", ""},
      // Interim answers before the final one are skipped, up to eight.
      {"HTTP/1.1 100 Continue\r\n\r\n" + HttpResponse("200 OK", "abc"), DL_OK, "abc", ""},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
           HttpResponse("200 OK", "abc"),
       DL_OK, "abc", ""},
      {eightInterim + HttpResponse("200 OK", "abc"), DL_OK, "abc", ""},
      {nineInterim + HttpResponse("200 OK", "abc"), DL_NETWORK_ERROR, nullptr, "too many interim answers"},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n" + HttpResponse("200 OK", "abc"), DL_NETWORK_ERROR, nullptr, ""},
      // Chunk sizes are numbers however many zeros lead them, refused only beyond 64 bits.
      {chunked + "00000000000000000000005\r\nhello\r\n0000000000000000000000000\r\n\r\n", DL_OK, "hello", ""},
      {chunked + "5\r\nhello\r\n10000000000000000\r\nabc", DL_CUT, "hello", "bad chunked framing"},
      {chunked + "5\r\nhelloXY\r\n0\r\n\r\n", DL_CUT, "hello", "bad chunked framing"},
      {chunked + "5\r\nhel", DL_CUT, "hel", "connection closed before the picture ended"},
      // Framing that outweighs the picture by far: tiny chunks with long extensions.
      {chunked + manyTinyChunks + "0\r\n\r\n", DL_CUT, nullptr, "bad chunked framing"},
  };
  for (const bool secure : {false, true}) {
    for (const Case& c : cases) {
      const auto script = ScriptedServer::Reply(c.answer);
      std::unique_ptr<ScriptedServer> server =
          secure ? std::make_unique<ScriptedServer>(script, MakeTlsServerContext(TlsCertificateKind::Good))
                 : std::make_unique<ScriptedServer>(script);
      const std::string path = LocalPath(secure ? "framed-tls.jpg" : "framed.jpg");
      std::filesystem::remove(path);
      EXPECT_EQ(Fetch(server->Url("/a.jpg"), path), c.result) << c.answer << secure;
      if (c.file) {
        EXPECT_EQ(ReadFile(path), c.file) << c.answer << secure;
      } else if (c.result != DL_CUT) {
        EXPECT_FALSE(Exists(path)) << c.answer << secure;
      }
      if (c.result != DL_OK && *c.reason) {
        EXPECT_EQ(m_strReason, c.reason) << c.answer << secure;
      }
    }
  }
}

TEST_F(DownloadWorkerTest, ChunkedPlainAnswerIsThePictureByteForByte) {
  // As dynamic picture scripts answer the plain request: in chunks of all
  // sizes, with extensions and a trailer, in pieces that split the framing
  // anywhere.
  const std::string body = Body(10240);
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0, piece = 1; at < body.size(); at += piece, piece = piece * 7 % 4093 + 1) {
    const std::string_view chunk = std::string_view(body).substr(at, piece);
    char size[48];
    std::snprintf(size, sizeof size, at % 2 ? "%zX;n=v\r\n" : "%zx\r\n", chunk.size());
    answer += size;
    answer += chunk;
    answer += "\r\n";
  }
  answer += "0\r\nX-Checksum: 1\r\n\r\n";
  for (const bool modern : {false, true}) {
    m_worker.m_bModernPictures = modern;
    for (const size_t piece : {size_t{3}, size_t{1000}, answer.size()}) {
      ScriptedServer server([&](ScriptedConnection& conn, const std::string&) {
        for (size_t at = 0; at < answer.size(); at += piece) {
          if (!conn.Send(std::string_view(answer).substr(at, piece))) return;
          if (piece < answer.size()) conn.SleepMs(piece < 10 ? 0 : 1);
        }
      });
      const std::string path = LocalPath("chunked" + std::to_string(piece) + ".jpg");
      EXPECT_EQ(Fetch(server.Url("/pic.php?id=7"), path), DL_OK) << piece << modern;
      EXPECT_EQ(ReadFile(path), body) << piece << modern;
      // The plain request stays the one of old, byte for byte.
      ASSERT_EQ(server.Requests().size(), 1u);
      if (!modern) {
        EXPECT_EQ(server.Requests()[0], std::string("GET /pic.php?id=7 HTTP/1.1\r\nHost: 127.0.0.1\r\n") + kRequestTail);
      }
    }
  }
}

TEST_F(DownloadWorkerTest, TlsRecordTrickledBelowTlsEndsAsAStall) {
  // One record a byte a second after a real handshake: the header's in one
  // download, the body's in another, on two workers at once. Each ends when
  // its answer has brought less than 4 KiB in 30 s, never later.
  struct Trickled {
    bool header;
    std::atomic<TricklingRelay*> relay{nullptr};
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<TricklingRelay> trickling;
  } trickled[2];
  for (int i = 0; i < 2; ++i) {
    Trickled& t = trickled[i];
    t.header = i == 0;
    t.server = std::make_unique<ScriptedServer>(
        [&t](ScriptedConnection& conn, const std::string&) {
          if (!t.header) {
            conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 8192\r\n\r\n");
            conn.SleepMs(300);
          }
          t.relay.load()->Trickle();
          conn.Send(t.header ? "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Pad: " + std::string(8000, 'p') + "\r\n\r\nabc"
                             : std::string(8192, 'x'));
        },
        MakeTlsServerContext(TlsCertificateKind::Good));
    t.trickling = std::make_unique<TricklingRelay>(t.server->port(), 1000, TricklingRelay::From::TrickleCall);
    t.relay = t.trickling.get();
  }
  DownloadWorker second;
  second.m_hWndOwner = &m_owner;
  ASSERT_TRUE(second.Start());
  const std::string paths[2] = {LocalPath("header.jpg"), LocalPath("body.jpg")};
  const std::unique_ptr<PictureTask> tasks[2] = {
      NewTask("https://127.0.0.1:" + std::to_string(trickled[0].trickling->port()) + "/a.jpg", paths[0]),
      NewTask("https://127.0.0.1:" + std::to_string(trickled[1].trickling->port()) + "/a.jpg", paths[1])};
  m_owner.messages.clear();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_worker.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(tasks[0].get())));
  ASSERT_TRUE(second.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(tasks[1].get())));
  m_nResultWaitMs = 45000;
  const bool done = AwaitResults(2, "trickled records");
  if (!done) {
    second.m_bCancel[0] = 1;
    second.Stop();
    return;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(29));
  EXPECT_LT(took, std::chrono::seconds(40));
  for (const auto& result : m_owner.Of(WM_DOWNLOAD_DONE)) {
    const bool header = result.lParam == reinterpret_cast<intptr_t>(tasks[0].get());
    // No status line came: refused; a body that stalls is cut, with nothing of it readable.
    EXPECT_EQ(result.wParam, static_cast<uintptr_t>(header ? DL_NETWORK_ERROR : DL_CUT)) << header;
    EXPECT_EQ(tasks[header ? 0 : 1]->m_strReason, "stalled: less than 4 KiB in 30 s") << header;
  }
  EXPECT_FALSE(Exists(paths[0]));
  EXPECT_EQ(ReadFile(paths[1]), "");
  second.Stop();
}
