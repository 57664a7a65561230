#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <set>

#include "core/BuildSettings.h"
#include "files/DownloadLog.h"
#include "core/BoundedText.h"
#include "support/LoopbackPort.h"
#include "support/PictureFiles.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"
#include "support/TlsCertificates.h"

namespace {

// A picture path of 1980 characters: its address is some 2000 long.
std::string LongPath() { return "/long/" + std::string(1970, 'q') + ".jpg"; }

// A gallery page and its pictures; /missing.jpg is not served.
struct GalleryServer {
  ScriptedServer server{[](ScriptedConnection& c, const std::string& head) {
    auto is = [&](const char* path) { return head.rfind(std::string("GET ") + path + " ", 0) == 0; };
    if (is("/gallery.html"))
      c.Send(HttpResponse("200 OK",
                          "<html><img src=\"a.jpg\"><IMG SRC='b.gif'><img src=\"missing.jpg\">"
                          "<img src=\"ads/banner.jpg\"></html>",
                          "Content-Type: text/html\r\n"));
    else if (is("/lazy.html"))
      c.Send(HttpResponse("200 OK",
                          "<img src=\"a.jpg\" data-src=\"b.gif\"><img srcset=\"" + LongPath() + " 2x\" src=single.jpg>",
                          "Content-Type: text/html\r\n"));
    else if (is(LongPath().c_str()))
      c.Send(HttpResponse("200 OK", "PICTURE-BYTES", "Content-Type: image/jpeg\r\n"));
    else if (is("/latin1.html"))
      c.Send(HttpResponse("200 OK", "<img src=\"caf\xE9.jpg\">", "Content-Type: text/html\r\n"));
    else if (is("/a.jpg") || is("/b.gif") || is("/ads/banner.jpg") || is("/single.jpg") || is("/caf%E9.jpg"))
      c.Send(HttpResponse("200 OK", "PICTURE-BYTES", "Content-Type: image/jpeg\r\n"));
    else if (is("/slowpage.html")) {
      if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<html>")) return;
      for (int i = 0; i < 600 && c.Send(" "); ++i) c.SleepMs(100);
    } else if (is("/slow.jpg")) {
      if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
      for (int i = 0; i < 400 && c.Send("0123456789"); ++i) c.SleepMs(25);
    } else
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }};
};

struct CliRun {
  int exitCode = -1;
  int killedBy = 0;  // the signal that ended the command, if one did
  std::string out, err;
  std::vector<std::string> lines;
};

// setUp may change the process before it starts: its folder, environment, or program.
CliRun RunCli(const QStringList& args, const std::function<void(QProcess&)>& whileRunning = {},
              const std::function<void(QProcess&)>& setUp = {}) {
  QProcess p;
  p.setProgram(CORVIDANE_CLI_PATH);
  p.setArguments(args);
  if (setUp) setUp(p);
  p.start();
  EXPECT_TRUE(p.waitForStarted());
  if (whileRunning) whileRunning(p);
  EXPECT_TRUE(p.waitForFinished(30000));
  CliRun run;
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.killedBy = p.exitStatus() == QProcess::CrashExit ? p.exitCode() : 0;
  run.out = p.readAllStandardOutput().toStdString();
  run.err = p.readAllStandardError().toStdString();
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
    run.lines.push_back(run.out.substr(start, end - start));
  return run;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Presses Ctrl+C once the server has been asked and the command is well under way;
// clock, when given, starts at the key press.
std::function<void(QProcess&)> InterruptWhenAsked(const ScriptedServer& server, QElapsedTimer* clock = nullptr) {
  return [&server, clock](QProcess& p) {
    for (int i = 0; i < 200 && server.Requests().empty(); ++i) QThread::msleep(10);
    QThread::msleep(200);
    if (clock) clock->start();
    kill(static_cast<pid_t>(p.processId()), SIGINT);
  };
}

// A page of two pictures, the second held back until the test lets it go.
struct HeldServer {
  std::atomic<bool> release{false};
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    auto is = [&](const char* path) { return head.rfind(std::string("GET ") + path + " ", 0) == 0; };
    if (is("/two.html")) {
      c.Send(HttpResponse("200 OK", "<img src=a.jpg><img src=held.jpg>", "Content-Type: text/html\r\n"));
    } else if (is("/a.jpg")) {
      c.Send(HttpResponse("200 OK", "PICTURE-BYTES"));
    } else if (is("/held.jpg")) {
      // A trickle, so that a cut download notices at once; the rest when released.
      constexpr int kSize = 2000;
      if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n")) return;
      for (int sent = 0; sent < kSize; ++sent) {
        if (release) {
          c.Send(std::string(kSize - sent, 'x'));
          return;
        }
        if (!c.Send("x")) return;
        c.SleepMs(10);
      }
    }
  }};
};

// Waits until the command has logged `count` successes today, so their lines have been printed.
void WaitForSuccesses(int count) {
  for (int i = 0; i < 1000; ++i) {
    int seen = 0;
    ReadSuccessLog(LogFilePath(LocalNow(), ".sog"), [&](int, const SuccessLogRecord&) { ++seen; });
    if (seen >= count) return;
    QThread::msleep(10);
  }
  ADD_FAILURE() << "no success logged";
}

std::vector<int> TodaysErrorCodes() {
  std::vector<int> codes;
  ReadErrorLog(LogFilePath(LocalNow(), ".eog"), [&](int, const ErrorLogRecord& r) { codes.push_back(r.m_nResult); });
  return codes;
}

}  // namespace

TEST(CorvidaneCli, GrabsAPageWithTheFiltersAndLogsOfTheProgramDirectory) {
  TempProgramDir dir;
  dir.Write("ExcludeKey.ini", "1\tbanner\r\n");
  GalleryServer gallery;
  const std::string out = dir.path() + "pictures";
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--out", Q(out), "--page", Q(gallery.server.Url("/gallery.html"))});

  EXPECT_EQ(run.exitCode, 1) << run.err;
  ASSERT_EQ(run.lines.size(), 4u) << run.out;
  std::vector<std::string> results(run.lines.begin(), run.lines.end() - 1);
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results[0].rfind("Network Error\t" + gallery.server.Url("/missing.jpg") + "\t" + out + "/missing_", 0), 0u)
      << results[0];
  EXPECT_EQ(results[1].rfind("OK\t" + gallery.server.Url("/a.jpg") + "\t" + out + "/a_", 0), 0u) << results[1];
  EXPECT_EQ(results[2].rfind("OK\t" + gallery.server.Url("/b.gif") + "\t" + out + "/b_", 0), 0u) << results[2];
  EXPECT_EQ(run.lines.back(), "Download picture:2; Error:1");

  // The pictures are there and each ended download is in today's logs.
  const std::string okPath = results[1].substr(results[1].rfind('\t') + 1);
  EXPECT_EQ(dir.Read(okPath.substr(dir.path().size())), "PICTURE-BYTES");
  int successes = 0;
  ReadSuccessLog(dir.path() + "Log/" + LogFileName(LocalNow(), ".sog"), [&](int, const SuccessLogRecord&) { ++successes; });
  EXPECT_EQ(successes, 2);
  EXPECT_EQ(TodaysErrorCodes(), std::vector<int>{12});
  // --out is for this run only.
  EXPECT_FALSE(FileExists(dir.File("Conf.ini")));
}

TEST(CorvidaneCli, PicturesGivenByHandSkipTheFilterAndExitZeroWhenAllSucceed) {
  TempProgramDir dir;
  dir.Write("ExcludeKey.ini", "1\tsingle\r\n");
  GalleryServer gallery;
  // A bare address naming a .jpg is a picture.
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), Q(gallery.server.Url("/single.jpg"))});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u) << run.out;
  EXPECT_EQ(run.lines[0].rfind("OK\t" + gallery.server.Url("/single.jpg") + "\t" + dir.path() + "single_", 0), 0u);
  EXPECT_EQ(run.lines[1], "Download picture:1; Error:0");
}

// The page's address bytes are the picture's name, whatever their encoding:
// the line shows the bytes the log holds, not a replacement character.
TEST(CorvidaneCli, LinesCarryTheAddressAndPathBytesAsTheyAre) {
  TempProgramDir dir;
  GalleryServer gallery;
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(gallery.server.Url("/latin1.html"))});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u) << run.out;
  EXPECT_EQ(run.lines[0].rfind("OK\t" + gallery.server.Url("/caf\xE9.jpg") + "\t" + dir.path() + "caf\xE9_", 0), 0u)
      << run.lines[0];
}

// Conf.ini's ModernPictures as the window reads it; --design-scan for one run.
TEST(CorvidaneCli, ModernPicturesSettingAndDesignScan) {
  GalleryServer gallery;
  const struct {
    const char* conf;
    bool designScan;
    std::vector<std::string> paths;
  } cases[] = {
      {"", false, {"/b.gif", LongPath()}},
      {"[Settings]\r\nModernPictures=0\r\n", false, {"/a.jpg", "/single.jpg"}},
      {"", true, {"/a.jpg", "/single.jpg"}},
  };
  for (const auto& c : cases) {
    TempProgramDir dir;
    dir.Write("Conf.ini", c.conf);
    QStringList args = {"--program-dir", Q(dir.path())};
    if (c.designScan) args << "--design-scan";
    const CliRun run = RunCli(args << "--page" << Q(gallery.server.Url("/lazy.html")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), c.paths.size() + 1) << run.out;
    std::vector<std::string> seen;
    for (size_t i = 0; i < c.paths.size(); ++i) seen.push_back(run.lines[i].substr(0, run.lines[i].find('\t', 3)));
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    for (const std::string& path : c.paths) expected.push_back("OK\t" + gallery.server.Url(path));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << c.conf << c.designScan;
  }
}

// A picture script answering the plain request in chunks: the picture is
// saved byte for byte, never with its framing, whichever ModernPictures says.
TEST(CorvidaneCli, ChunkedPlainPictureIsSavedWholeWhateverModernPictures) {
  std::string body(10240, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string chunk = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    answer += size + chunk + "\r\n";
  }
  answer += "0\r\n\r\n";
  ScriptedServer server(ScriptedServer::Reply(answer));
  for (const char* modern : {"1", "0"}) {
    TempProgramDir dir;
    dir.Write("Conf.ini", std::string("[Settings]\r\nModernPictures=") + modern + "\r\n");
    const CliRun run = RunCli({"--program-dir", Q(dir.path()), Q(server.Url("/chunked.jpg"))});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 2u) << run.out;
    ASSERT_EQ(run.lines[0].rfind("OK\t", 0), 0u) << run.lines[0];
    const size_t pathStart = run.lines[0].find('\t', 3) + 1;
    std::ifstream in(run.lines[0].substr(pathStart, run.lines[0].find('\t', pathStart) - pathStart), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), body) << modern;
  }
}

TEST(CorvidaneCli, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  const QStringList cases[] = {{}, {"--bogus"}, {"--page"}, {"--program-dir", "/tmp"}};
  for (const auto& args : cases) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_NE(run.err.find("Usage: corvidane-cli"), std::string::npos);
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(CorvidaneCli, InterruptCutsRunningDownloadsAndLogsThem) {
  TempProgramDir dir;
  GalleryServer gallery;
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--picture", Q(gallery.server.Url("/slow.jpg"))},
                            InterruptWhenAsked(gallery.server));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.lines.size(), 2u) << run.out;
  EXPECT_EQ(run.lines[0].rfind("To be Continued\t" + gallery.server.Url("/slow.jpg"), 0), 0u);
  EXPECT_EQ(run.lines[1], "Download picture:0; Error:1");
  EXPECT_EQ(TodaysErrorCodes(), std::vector<int>{17});
}

TEST(CorvidaneCli, RelativeFoldersAreMadeAndLoggedAsFullPaths) {
  TempProgramDir dir;
  GalleryServer gallery;
  const CliRun run = RunCli({"--program-dir", "prog", "--out", "pics/new", "--picture", Q(gallery.server.Url("/single.jpg"))},
                            {}, [&](QProcess& p) { p.setWorkingDirectory(Q(dir.path())); });
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> paths;
  ReadSuccessLog(dir.path() + "prog/Log/" + LogFileName(LocalNow(), ".sog"),
                 [&](int, const SuccessLogRecord& r) { paths.emplace_back(BoundedView(r.m_szLocalPath)); });
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].rfind(dir.path() + "pics/new/single_", 0), 0u) << paths[0];
  EXPECT_TRUE(FileExists(paths[0]));
}

// An installed copy keeps its files in the data folder and saves into the
// pictures folder that xdg-user-dir names, asking it (a shell and a script)
// only when Conf.ini lacks an output folder or the first one is missing.
TEST(CorvidaneCli, AnInstalledCopyAsksForThePicturesFolderOnlyWhenItNeedsIt) {
  QTemporaryDir root;
  const std::string base = root.path().toStdString();
  const std::string home = base + "/home", data = home + "/.local/share/corvidane/", asked = base + "/asked";
  std::filesystem::create_directories(base + "/usr/bin");
  std::filesystem::create_directories(base + "/usr/share/corvidane");
  std::filesystem::copy_file(CORVIDANE_CLI_PATH, base + "/usr/bin/corvidane-cli");
  std::filesystem::create_directories(base + "/tools");
  std::ofstream(base + "/tools/xdg-user-dir") << "#!/bin/sh\necho \"$1\" >>'" << asked << "'\necho \"$HOME/Bilder\"\n";
  chmod((base + "/tools/xdg-user-dir").c_str(), 0755);
  GalleryServer gallery;

  const std::string pictures = home + "/Bilder/Corvidane/", chosen = home + "/chosen/";
  auto folders = [](const std::string& folder) {
    std::string conf = "[Download]\r\n";
    for (int i = 1; i <= 5; ++i) conf += "OutputDir" + std::to_string(i) + "=" + folder + "\r\n";
    return conf;
  };
  const struct {
    const char* what;
    std::string conf;  // none when empty
    std::string folder;
    int questions;
  } cases[] = {
      {"a first start", "", pictures, 1},
      {"folders saved", folders(chosen), chosen, 0},
      {"the saved default folder removed: made again", folders(pictures), pictures, 1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home);
    std::filesystem::remove(asked);
    std::filesystem::create_directories(chosen);
    if (!c.conf.empty()) {
      std::filesystem::create_directories(data);
      std::ofstream(data + "Conf.ini") << c.conf;
    }
    const CliRun run = RunCli({"--picture", Q(gallery.server.Url("/single.jpg"))}, {}, [&](QProcess& p) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("HOME", Q(home));
      env.remove("XDG_DATA_HOME");
      env.insert("PATH", Q(base + "/tools:") + env.value("PATH"));
      p.setProcessEnvironment(env);
      p.setProgram(Q(base + "/usr/bin/corvidane-cli"));
    });
    EXPECT_EQ(run.exitCode, 0) << c.what << run.err;
    ASSERT_EQ(run.lines.size(), 2u) << c.what << run.out;
    EXPECT_EQ(run.lines[0].rfind("OK\t" + gallery.server.Url("/single.jpg") + "\t" + c.folder + "single_", 0), 0u)
        << c.what << run.lines[0];
    EXPECT_TRUE(FileExists(data + "Log/" + LogFileName(LocalNow(), ".sog"))) << c.what;
    std::ifstream questions(asked);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(questions), {}, '\n'), c.questions) << c.what;
  }
}

TEST(CorvidaneCli, InterruptGivesUpThePageInHand) {
  TempProgramDir dir;
  GalleryServer gallery;
  QElapsedTimer clock;
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(gallery.server.Url("/slowpage.html"))},
                            InterruptWhenAsked(gallery.server, &clock));
  EXPECT_LT(clock.elapsed(), 10000) << "the page would take a minute";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.lines, std::vector<std::string>{"Download picture:0; Error:0"});
}

// The whole road over TLS: a secure page on its own port whose pictures are
// named relative to it, from the server's root, without a scheme and with one;
// the page worker, the scanner, the dispatcher and the workers take each to
// the same server. The command finds the test authority through SSL_CERT_FILE.
TEST(CorvidaneCli, GrabsASecurePageOnItsOwnPort) {
  TrustTestAuthority();
  TempProgramDir dir;
  ScriptedServer* self = nullptr;
  ScriptedServer server(
      [&self](ScriptedConnection& c, const std::string& head) {
        const std::string port = std::to_string(self->port());
        const std::string path = RequestPath(head);
        if (path == "/dir/gallery.html")
          c.Send(HttpResponse("200 OK",
                              "<img src=\"a.jpg\"><img src=\"/root.jpg\"><img src=\"//localhost:" + port +
                                  "/proto.jpg\"><img src=\"HTTPS://127.0.0.1:" + port + "/abs.jpg\">",
                              "Content-Type: text/html\r\n"));
        else
          c.Send(HttpResponse("200 OK", "BYTES OF " + path, "Content-Type: image/jpeg\r\n"));
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  self = &server;
  const std::string port = std::to_string(server.port());
  const std::string out = dir.path() + "pictures";
  const CliRun run =
      RunCli({"--program-dir", Q(dir.path()), "--out", Q(out), "--page", Q("https://localhost:" + port + "/dir/gallery.html")});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 5u) << run.out;
  EXPECT_EQ(run.lines.back(), "Download picture:4; Error:0");
  std::map<std::string, std::string> saved;  // address -> file contents
  for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    ASSERT_EQ(line.rfind("OK\t", 0), 0u) << line;
    const size_t tab = line.find('\t', 3);
    saved[line.substr(3, tab - 3)] = dir.Read(line.substr(tab + 1 + dir.path().size()));
  }
  const std::map<std::string, std::string> expected = {
      {"https://localhost:" + port + "/dir/a.jpg", "BYTES OF /dir/a.jpg"},
      {"https://localhost:" + port + "/root.jpg", "BYTES OF /root.jpg"},
      {"https://localhost:" + port + "/proto.jpg", "BYTES OF /proto.jpg"},
      {"HTTPS://127.0.0.1:" + port + "/abs.jpg", "BYTES OF /abs.jpg"},
  };
  EXPECT_EQ(saved, expected);
}

// Into a pipe the result lines are not flushed one by one, yet every line is
// there in the end.
TEST(CorvidaneCli, LinesIntoAPipeAreBufferedAndAllComeOut) {
  TempProgramDir dir;
  HeldServer held;
  bool quietWhileRunning = false;
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(held.server.Url("/two.html"))},
                            [&](QProcess& p) {
                              WaitForSuccesses(1);
                              quietWhileRunning = !p.waitForReadyRead(300);
                              held.release = true;
                            });
  EXPECT_TRUE(quietWhileRunning) << "the line of a.jpg was flushed on its own";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 3u) << run.out;
  EXPECT_EQ(run.lines[0].rfind("OK\t" + held.server.Url("/a.jpg"), 0), 0u) << run.lines[0];
  EXPECT_EQ(run.lines[1].rfind("OK\t" + held.server.Url("/held.jpg"), 0), 0u) << run.lines[1];
  EXPECT_EQ(run.lines[2], "Download picture:2; Error:0");
}

// However the command ends, the lines printed before are all out.
TEST(CorvidaneCli, LinesPrintedBeforeTheEndAreNotLost) {
  struct Case {
    int signal;
    int killedBy;  // 0: the command ends by itself
  } cases[] = {{SIGINT, 0}, {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}, {SIGUSR1, SIGUSR1}};
  for (const Case& c : cases) {
    TempProgramDir dir;
    HeldServer held;
    const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(held.server.Url("/two.html"))},
                              [&](QProcess& p) {
                                WaitForSuccesses(1);
                                kill(static_cast<pid_t>(p.processId()), c.signal);
                              });
    held.release = true;
    EXPECT_EQ(run.killedBy, c.killedBy) << c.signal;
    ASSERT_GE(run.lines.size(), 1u) << c.signal;
    EXPECT_EQ(run.lines[0].rfind("OK\t" + held.server.Url("/a.jpg"), 0), 0u) << run.out;
    if (c.signal == SIGINT) {
      // Ctrl+C cuts the held picture and ends as usual.
      EXPECT_EQ(run.exitCode, 1);
      ASSERT_EQ(run.lines.size(), 3u) << run.out;
      EXPECT_EQ(run.lines[1].rfind("To be Continued\t" + held.server.Url("/held.jpg"), 0), 0u) << run.lines[1];
      EXPECT_EQ(run.lines[2], "Download picture:1; Error:1");
    } else {
      EXPECT_EQ(run.lines.size(), 1u) << run.out;
    }
  }
}

namespace {

// A page of `count` pictures p0.jpg, p1.jpg, …, each `size` bytes that name it.
std::string NumberedPicture(const std::string& name, size_t size) {
  std::string body;
  while (body.size() < size) body += name + ";";
  body.resize(size);
  return body;
}

struct NumberedGallery {
  NumberedGallery(int count, size_t size)
      : server([count, size](ScriptedConnection& c, const std::string& head) {
          if (head.rfind("GET /page.html ", 0) == 0) {
            std::string page = "<html>";
            for (int i = 0; i < count; ++i) page += "<img src=\"p" + std::to_string(i) + ".jpg\">";
            c.Send(HttpResponse("200 OK", page + "</html>", "Content-Type: text/html\r\n"));
            return;
          }
          const size_t start = head.find('/');
          const size_t end = head.find(".jpg");
          c.Send(HttpResponse("200 OK", NumberedPicture(head.substr(start + 1, end - start - 1), size)));
        }) {}
  ScriptedServer server;
};

// The name a picture file was made from: "p12" of "…/p12_3456.jpg".
std::string PictureName(const std::string& path) {
  const std::string file = path.substr(path.rfind('/') + 1);
  return file.substr(0, file.find('_'));
}

size_t FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Every record of every day log is whole, and every success record names a
// whole picture; the paths of the success records.
std::vector<std::string> CheckLogsAndPictures(const std::string& logDir, size_t pictureSize) {
  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    const std::string path = entry.path().string();
    // Only the day logs hold records; the files beside them hold lines.
    if (entry.path().extension() != ".sog" && entry.path().extension() != ".eog") continue;
    const bool success = entry.path().extension() == ".sog";
    EXPECT_EQ(entry.file_size() % (success ? sizeof(SuccessLogRecord) : sizeof(ErrorLogRecord)), 0u) << path;
    if (!success) {
      ReadErrorLog(path, [&](int index, const ErrorLogRecord& r) {
        EXPECT_TRUE(r.m_nResult == 12 || r.m_nResult == 16 || r.m_nResult == 17) << path << " #" << index;
        EXPECT_EQ(std::string(BoundedView(r.m_szUrl)).rfind("http://127.0.0.1:", 0), 0u) << path << " #" << index;
      });
      continue;
    }
    ReadSuccessLog(path, [&](int index, const SuccessLogRecord& r) {
      const std::string picture(BoundedView(r.m_szLocalPath));
      EXPECT_EQ(std::string(BoundedView(r.m_szTime)).size(), 8u) << path << " #" << index;
      std::ifstream in(picture, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(bytes == NumberedPicture(PictureName(picture), pictureSize))
          << picture << " holds " << bytes.size() << " bytes";
      pictures.push_back(picture);
    });
  }
  return pictures;
}

}  // namespace

// A disk that fills during a grab: the command starts nothing more, tells why
// once on stderr, counts what it did not start, exits 1, and leaves only whole
// pictures, each in the success log.
TEST(CorvidaneCli, AFullDiskStopsTheGrabAndSaysWhyOnce) {
  SmallFileSystem fs(300 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  TempProgramDir dir;
  constexpr size_t kSize = 20 * 1024;
  NumberedGallery gallery(200, kSize);
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--out", Q(fs.Path()), "--page",
                             Q(gallery.server.Url("/page.html"))});

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "corvidane-cli: cannot write to " + fs.Path() + ": " + std::strerror(ENOSPC) +
                         "; no further download starts\n");
  ASSERT_GE(run.lines.size(), 2u) << run.out;
  const std::string& last = run.lines.back();
  ASSERT_EQ(last.rfind("Not started:", 0), 0u) << run.out;
  const int notStarted = std::stoi(last.substr(12));
  EXPECT_GT(notStarted, 0);
  const std::vector<std::string> pictures = CheckLogsAndPictures(dir.File("Log"), kSize);
  EXPECT_FALSE(pictures.empty());
  // Every line printed is one ended download; with those not started they make the page.
  EXPECT_EQ(static_cast<int>(run.lines.size()) - 2 + notStarted, 200);
  for (const auto& entry : std::filesystem::directory_iterator(fs.Path()))
    EXPECT_EQ(FileSize(entry.path().string()), kSize) << entry.path();
}

// Killed at any moment, again and again, the command leaves whole log records
// and whole pictures behind every success record. Runs that follow each other
// within a second give their pictures the same names, so a later run rewrites
// what an earlier one logged.
TEST(CorvidaneCli, KilledAtAnyMomentItLeavesWholeRecordsAndWholePictures) {
  TempProgramDir dir;
  constexpr size_t kSize = 16 * 1024;
  NumberedGallery gallery(3000, kSize);
  const std::string out = dir.path() + "pictures";
  std::mt19937 random(12345);
  QElapsedTimer clock;
  clock.start();
  int runs = 0;
  for (; runs < 12 && clock.elapsed() < 60000; ++runs) {
    const size_t asked = gallery.server.Requests().size();
    const int waitMs = std::uniform_int_distribution<int>(20, 800)(random);
    RunCli({"--program-dir", Q(dir.path()), "--out", Q(out), "--page", Q(gallery.server.Url("/page.html"))},
           [&](QProcess& p) {
             for (int i = 0; i < 500 && gallery.server.Requests().size() == asked; ++i) QThread::msleep(10);
             QThread::msleep(static_cast<unsigned long>(waitMs));
             kill(static_cast<pid_t>(p.processId()), SIGKILL);
           });
  }
  const std::vector<std::string> pictures = CheckLogsAndPictures(dir.File("Log"), kSize);
  EXPECT_GE(runs, 3);
  EXPECT_FALSE(pictures.empty());
}

// Each page that cannot be read is a line of its own, and the command ends
// with 1; a failed picture's line ends with why it failed.
TEST(CorvidaneCli, PageErrorsAndReasonsAreTold) {
  TrustTestAuthority();
  TempProgramDir dir;
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  GalleryServer gallery;
  ScriptedServer untrusted(ScriptedServer::Reply(HttpResponse("200 OK", "<img src=a.jpg>")),
                           MakeTlsServerContext(TlsCertificateKind::SelfSigned));
  struct Case {
    std::string address;
    std::string line;  // its line up to the address; "certificate" stands for libcurl's words about it
  };
  const Case cases[] = {
      {gallery.server.Url("/nothing-here.html"), "Page Error\t404 Not Found\t"},
      {refusing.Url("/page.html"), "Page Error\tConnection refused\t"},
      {untrusted.Url("/page.html"), "certificate"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(c.address)});
    EXPECT_EQ(run.exitCode, 1) << c.address;
    ASSERT_EQ(run.lines.size(), 2u) << run.out;
    if (c.line == "certificate") {
      EXPECT_EQ(run.lines[0].rfind("Page Error\t", 0), 0u) << run.lines[0];
      EXPECT_NE(run.lines[0].find("certificate"), std::string::npos) << run.lines[0];
      EXPECT_EQ(run.lines[0].substr(run.lines[0].rfind('\t') + 1), c.address);
    } else {
      EXPECT_EQ(run.lines[0], c.line + c.address);
    }
    EXPECT_EQ(run.lines[1], "Download picture:0; Error:0");
  }

  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--picture", Q(gallery.server.Url("/gone.jpg")),
                             "--picture", Q(refusing.Url("/a.jpg"))});
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.lines.size(), 3u) << run.out;
  std::map<std::string, std::string> lineOf;  // address -> its line
  for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    const size_t start = line.find('\t') + 1;
    lineOf[line.substr(start, line.find('\t', start) - start)] = line;
  }
  for (const auto& [address, reason] : {std::pair{gallery.server.Url("/gone.jpg"), std::string("404 Not Found")},
                                        std::pair{refusing.Url("/a.jpg"), std::string("Connection refused")}}) {
    const std::string& line = lineOf[address];
    EXPECT_EQ(line.rfind("Network Error\t" + address + "\t" + dir.path(), 0), 0u) << line;
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), reason) << line;
  }
}

// The same page twice in one run: the second offers nothing again and the
// summary says how many it passed over.
TEST(CorvidaneCli, ARegrabInOneRunSaysWhatItSkipped) {
  TempProgramDir dir;
  GalleryServer gallery;
  const std::string page = gallery.server.Url("/lazy.html");
  const CliRun run = RunCli({"--program-dir", Q(dir.path()), "--page", Q(page), "--page", Q(page)});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines.back(), "Skipped:2 already found on a page earlier in this run");
}

// The pace options: at most N at once and M ms between the starts of two
// pictures of one server; values out of range are usage errors.
TEST(CorvidaneCli, ServerPaceOptions) {
  TempProgramDir dir;
  for (const QStringList& bad : {QStringList{"--server-connections", "0"}, QStringList{"--server-connections", "11"},
                                 QStringList{"--server-delay", "-1"}, QStringList{"--server-delay", "ten"},
                                 QStringList{"--server-delay"}}) {
    const CliRun run = RunCli(QStringList{"--program-dir", Q(dir.path())} + bad + QStringList{"http://127.0.0.1:1/a.jpg"});
    EXPECT_EQ(run.exitCode, 2) << bad.join(' ').toStdString();
  }

  std::mutex mutex;
  std::vector<int64_t> arrivals;
  std::atomic<int> running{0}, most{0};
  QElapsedTimer clock;
  clock.start();
  ScriptedServer server([&](ScriptedConnection& c, const std::string&) {
    const int now = ++running;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      arrivals.push_back(clock.elapsed());
    }
    c.SleepMs(100);
    --running;
    c.Send(HttpResponse("200 OK", "PICTURE"));
  });
  QStringList args{"--program-dir", Q(dir.path()), "--server-connections", "1", "--server-delay", "250"};
  for (int i = 0; i < 4; ++i) args << "--picture" << Q(server.Url("/" + std::to_string(i) + ".jpg"));
  const CliRun run = RunCli(args);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.lines.back(), "Download picture:4; Error:0");
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(arrivals.size(), 4u);
  std::sort(arrivals.begin(), arrivals.end());
  // Measured where the requests arrive: a connection made on a busy machine
  // may take some ms longer than the next one.
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 190) << i;
  EXPECT_EQ(most.load(), 1);
  // Conf.ini is not changed by them.
  EXPECT_FALSE(FileExists(dir.File("Conf.ini")));
}

// Two grabs of the same pictures at the same moment into one folder draw the
// same names, yet neither replaces a file of the other: every answer is in a
// file of its own, the one its line names.
TEST(CorvidaneCli, TwoGrabsInOneSecondIntoOneFolderReplaceNoFile) {
  TempProgramDir dir;
  std::atomic<int> served{0};
  ScriptedServer server([&served](ScriptedConnection& c, const std::string&) {
    c.Send(HttpResponse("200 OK", "\xFF\xD8\xFF picture " + std::to_string(++served), "Content-Type: image/jpeg\r\n"));
  });
  const std::string out = dir.path() + "pictures";
  ASSERT_TRUE(std::filesystem::create_directories(out));
  // Both grabs want every picture: neither may skip what the other has logged.
  QStringList args{"--program-dir", Q(dir.path()), "--out", Q(out), "--no-skip-downloaded"};
  constexpr int kPictures = 5;
  for (int i = 0; i < kPictures; ++i) args << Q(server.Url("/p" + std::to_string(i) + ".jpg"));
  QProcess grabs[2];
  for (QProcess& p : grabs) {
    p.setProgram(CORVIDANE_CLI_PATH);
    p.setArguments(args);
  }
  for (QProcess& p : grabs) p.start();
  std::map<std::string, std::string> bodyOf;  // path -> bytes, from the lines
  for (QProcess& p : grabs) {
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const std::string lines = p.readAllStandardOutput().toStdString();
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = lines.substr(start, end - start);
      if (line.rfind("OK\t", 0) == 0) bodyOf[line.substr(line.rfind('\t') + 1)];
    }
  }
  EXPECT_EQ(served, 2 * kPictures);
  EXPECT_EQ(bodyOf.size(), 2u * kPictures) << "two lines name one file";
  std::set<std::string> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    EXPECT_TRUE(bodyOf.count(entry.path().string())) << entry.path();
    std::ifstream in(entry.path(), std::ios::binary);
    bodies.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(bodies.size(), 2u * kPictures) << "a picture replaced another";
}

// A reader that goes away (here: standard output into a pipe nobody reads)
// does not end the grab: the pictures are saved and logged, and the command
// ends by itself.
TEST(CorvidaneCli, AClosedOutputPipeDoesNotEndTheGrab) {
  TempProgramDir dir;
  GalleryServer gallery;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  const std::string program = CORVIDANE_CLI_PATH, dirArg = dir.path(), url = gallery.server.Url("/gallery.html");
  std::vector<std::string> args = {program, "--program-dir", dirArg, "--page", url};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  int status = 0;
  for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i) QThread::msleep(10);
  if (kill(pid, 0) == 0 && waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the command did not end";
  }
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status));
  int successes = 0;
  ReadSuccessLog(dir.path() + "Log/" + LogFileName(LocalNow(), ".sog"), [&](int, const SuccessLogRecord& r) {
    ++successes;
    EXPECT_TRUE(FileExists(std::string(BoundedView(r.m_szLocalPath))));
  });
  EXPECT_EQ(successes, 3);
}

namespace {

// The results of a run, without the summary: "OK path" or "<status> path", sorted.
std::vector<std::string> Outcomes(const CliRun& run, const ScriptedServer& server) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    const size_t tab = line.find('\t');
    const size_t end = line.find('\t', tab + 1);
    if (tab == std::string::npos || end == std::string::npos) continue;
    out.push_back(line.substr(0, tab) + " " + line.substr(tab + 1 + server.Url("").size(), end - tab - 1 - server.Url("").size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

QStringList Args(std::initializer_list<std::string> args) {
  QStringList list;
  for (const std::string& a : args) list << Q(a);
  return list;
}

}  // namespace

// A second grab of a page into the same folder skips what the first brought;
// another folder, --no-skip-downloaded or SkipDownloaded=0 grab it again,
// and --skip-downloaded wins over SkipDownloaded=0.
TEST(CorvidaneCli, ARegrabSkipsThePicturesTheFolderHas) {
  TempProgramDir dir;
  dir.Write("ExcludeKey.ini", "1\tbanner\r\n");
  GalleryServer gallery;
  const std::string page = gallery.server.Url("/gallery.html"), out = dir.path() + "pics", other = dir.path() + "other";
  const CliRun first = RunCli(Args({"--program-dir", dir.path(), "--out", out, page}));
  ASSERT_EQ(first.lines.back(), "Download picture:2; Error:1") << first.out;

  const struct {
    const char* what;
    std::string conf;
    QStringList args;
    const char* summary;
  } cases[] = {
      {"again", "", Args({"--out", out}), "Download picture:0; Error:1; Skipped:2"},
      {"into another folder", "", Args({"--out", other}), "Download picture:2; Error:1"},
      {"told not to skip", "", Args({"--out", out, "--no-skip-downloaded"}), "Download picture:2; Error:1"},
      {"Conf.ini says no", "[Settings]\r\nSkipDownloaded=0\r\n", Args({"--out", out}), "Download picture:2; Error:1"},
      {"told to skip over Conf.ini", "[Settings]\r\nSkipDownloaded=0\r\n", Args({"--out", out, "--skip-downloaded"}),
       "Download picture:0; Error:1; Skipped:2"},
  };
  for (const auto& c : cases) {
    dir.Write("Conf.ini", c.conf);
    const CliRun run = RunCli(Args({"--program-dir", dir.path()}) << c.args << Q(page));
    ASSERT_FALSE(run.lines.empty()) << c.what << run.err;
    EXPECT_EQ(run.lines.back(), c.summary) << c.what;
  }
}

// Each setting option for one run, over Conf.ini and the keyword files,
// which stay as they were.
TEST(CorvidaneCli, SettingOptionsHoldForTheRun) {
  const std::string small = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PatternImage(50, 40).save(&buffer, "PNG");
    return bytes.toStdString();
  }();
  const std::string large = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PatternImage(300, 200).save(&buffer, "PNG");
    return bytes.toStdString();
  }();
  ScriptedServer server([&](ScriptedConnection& c, const std::string& head) {
    auto is = [&](const char* path) { return head.rfind(std::string("GET ") + path + " ", 0) == 0; };
    if (is("/page.html"))
      c.Send(HttpResponse("200 OK", "<img src=small.png><img src=large.png><img src=ads/banner.gif>",
                          "Content-Type: text/html\r\n"));
    else if (is("/small.png") || is("/ads/banner.gif"))
      c.Send(HttpResponse("200 OK", small));
    else
      c.Send(HttpResponse("200 OK", large));
  });
  const std::string improper = "Improper File in Size";
  // Kilobyte limits between the two pictures' sizes.
  const std::string smallKB = std::to_string(small.size() / 1024), aboveSmallKB = std::to_string(small.size() / 1024 + 1);
  ASSERT_GT(large.size(), (small.size() / 1024 + 1) * 1024);
  const struct {
    const char* what;
    std::string conf;
    QStringList args;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"the files' filters", "", {}, {"OK /large.png", "OK /small.png"}},
      {"--exclude replaces the file's list", "", Args({"--exclude", "small"}), {"OK /ads/banner.gif", "OK /large.png"}},
      {"--include, repeated", "",
       Args({"--include", "small", "--include", "banner", "--exclude", "large"}),
       {"OK /ads/banner.gif", "OK /small.png"}},
      {"--min-size", "", Args({"--min-size", aboveSmallKB}), {"OK /large.png", improper + " /small.png"}},
      {"--max-size", "[Download]\r\nmaxsize=" + smallKB + "\r\n", Args({"--max-size", aboveSmallKB}),
       {improper + " /large.png", "OK /small.png"}},
      {"--min-width", "", Args({"--min-width", "100"}), {"OK /large.png", improper + " /small.png"}},
      {"--min-height", "", Args({"--min-height", "41"}), {"OK /large.png", improper + " /small.png"}},
      {"--max-width", "", Args({"--max-width", "299"}), {improper + " /large.png", "OK /small.png"}},
      {"--max-height", "", Args({"--max-height", "200"}), {"OK /large.png", "OK /small.png"}},
      {"Conf.ini's width, lifted", "[Settings]\r\nMinWidth=100\r\n", Args({"--min-width", "0"}),
       {"OK /large.png", "OK /small.png"}},
      {"Conf.ini's width", "[Settings]\r\nMinWidth=100\r\n", {}, {"OK /large.png", improper + " /small.png"}},
  };
  for (const auto& c : cases) {
    TempProgramDir dir;
    dir.Write("ExcludeKey.ini", "1\tbanner\r\n");
    dir.Write("Conf.ini", c.conf);
    const CliRun run = RunCli(Args({"--program-dir", dir.path()}) << c.args << Q(server.Url("/page.html")));
    std::vector<std::string> expected = c.outcomes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Outcomes(run, server), expected) << c.what << "\n" << run.out << run.err;
    EXPECT_EQ(dir.Read("Conf.ini"), c.conf) << c.what;
    EXPECT_EQ(dir.Read("ExcludeKey.ini"), "1\tbanner\r\n") << c.what;
  }
}

TEST(CorvidaneCli, SettingOptionsWithBadValuesAreUsageErrors) {
  const QStringList cases[] = {
      {"--min-size", "ten", "http://127.0.0.1:9/a.jpg"},
      {"--max-width", "-5", "http://127.0.0.1:9/a.jpg"},
      {"--min-height", "99999999999", "http://127.0.0.1:9/a.jpg"},
      {"--include", "", "http://127.0.0.1:9/a.jpg"},
      {"--exclude"},
      {"--min-size", "10", "--max-size", "9", "http://127.0.0.1:9/a.jpg"},
      {"--min-width", "300", "--max-width", "200", "http://127.0.0.1:9/a.jpg"},
  };
  for (const auto& args : cases) {
    TempProgramDir dir;
    const CliRun run = RunCli(QStringList{"--program-dir", Q(dir.path())} << args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_FALSE(run.err.empty()) << args.join(' ').toStdString();
    EXPECT_EQ(run.out.find("Download picture"), std::string::npos) << args.join(' ').toStdString();
  }
}

TEST(CorvidaneCli, VersionAndHelpNameTheVersionAndTheProgramDirectoryInUse) {
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("corvidane-cli (Corvidane) ") + PROJECT_VERSION + "\n");

  TempProgramDir dir;
  const CliRun named = RunCli({"--help", "--program-dir", Q(dir.path())});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_NE(named.out.find("program directory " + dir.path() + "\n"), std::string::npos) << named.out;

  // An installed copy names the user's data folder, not its own.
  QTemporaryDir root;
  const std::string base = root.path().toStdString();
  std::filesystem::create_directories(base + "/usr/bin");
  std::filesystem::create_directories(base + "/usr/share/corvidane");
  std::filesystem::copy_file(CORVIDANE_CLI_PATH, base + "/usr/bin/corvidane-cli");
  const CliRun installed = RunCli({"--help"}, {}, [&](QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Q(base + "/home"));
    env.remove("XDG_DATA_HOME");
    p.setProcessEnvironment(env);
    p.setProgram(Q(base + "/usr/bin/corvidane-cli"));
  });
  EXPECT_EQ(installed.exitCode, 0);
  EXPECT_NE(installed.out.find("program directory " + base + "/home/.local/share/corvidane/\n"), std::string::npos)
      << installed.out;
  EXPECT_EQ(installed.out.find("/usr/bin"), std::string::npos) << installed.out;
}
