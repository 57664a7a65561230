/*
 * Tests the application object's start-up. It covers how arguments split into one file and web
 * addresses, the single-instance lock in the runtime folder, and hand-offs of addresses or files
 * to an instance already running. In-process tests drive CCorvidaneApp directly and pump events
 * with ProcessEventsUntil. ProgramProcessTest copies the built program into a temporary program
 * directory and runs it as child processes. Helpers capture std::cerr, probe the lock with flock
 * and find the listener's pid through SO_PEERCRED. DialogWatcher rejects each modal Select URL
 * dialog, so code blocked in it can continue.
 */
#include "app/frame/CorvidaneApp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "app/frame/MainFrame.h"
#include "core/Category.h"
#include "core/Messages.h"
#include "engine/DownloadEngine.h"
#include "files/HandoffFile.h"
#include "settings/Settings.h"
#include "platform/HandoffChannel.h"
#include "platform/WindowMessage.h"
#include "support/MessageRecorder.h"
#include "support/PrivateRuntimeDir.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"
#include "ui/SelectUrlDlg.h"

namespace {

const QString kTitle = QStringLiteral("Corvidane - Seek and Grab Pictures in Internet");

// lstat does not follow links, so a symlink counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Keeps what is written to standard error while it lives.
class CaptureStdErr {
 public:
  // m_text is declared before m_old, so it is built before its buffer is handed to cerr here. The
  // destructor puts the old buffer back.
  CaptureStdErr() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
  ~CaptureStdErr() { std::cerr.rdbuf(m_old); }
  std::string Text() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::streambuf* m_old;
};

// Watches for Select URL dialogs while a test runs: notes each one's frame
// visibility and rows when it first shows, then closes the top one.
class DialogWatcher {
 public:
  struct Seen {
    bool frameVisible;
    std::vector<std::string> rows;
  };
  // The frame is fetched through a function because it may not exist yet when the watcher is made.
  // The 10 ms timer fires only while an event loop runs, either ProcessEventsUntil or a modal
  // dialog's own loop.
  explicit DialogWatcher(const std::function<QWidget*()>& frame) : m_frame(frame) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
  }
  std::vector<Seen> seen;

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = qobject_cast<CSelectUrlDlg*>(w);
      // The "seen" property marks a dialog once it is recorded, so a dialog that stays visible
      // over several ticks counts once.
      if (!dlg || !dlg->isVisible() || dlg->property("seen").toBool()) continue;
      dlg->setProperty("seen", true);
      QWidget* frame = m_frame();
      seen.push_back({frame && frame->isVisible(), dlg->RowTexts()});
    }
    // Rejecting the active modal dialog ends its exec, so InitInstance or the message handler that
    // opened it can return.
    if (auto* top = qobject_cast<CSelectUrlDlg*>(QApplication::activeModalWidget())) top->reject();
  }

  std::function<QWidget*()> m_frame;
  QTimer m_timer;
};

// Tries a non-blocking exclusive flock. Failure means another open file description holds it. A
// missing file counts as not held. A lock taken here is released again by close.
bool LockIsHeld(const std::string& runtime) {
  const std::string path = runtime + "/" + CCorvidaneApp::kInstanceMutexName + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

// The process that listens on the channel of this runtime folder, or 0.
pid_t ListeningProcess() {
  const std::string path = HandoffChannelPath();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed, so the path needs no terminator as long as it is shorter than sun_path.
  std::memcpy(address.sun_path, path.data(), path.size());
  pid_t pid = 0;
  // Connecting succeeds only while some process listens. SO_PEERCRED then gives that peer's pid.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
  }
  close(fd);
  return pid;
}

class CorvidaneAppTest : public ::testing::Test {
 protected:
  // Every test starts from the download category, whatever an earlier test left in the global.
  void SetUp() override { g_nCategory = CAT_DOWNLOAD; }

  PrivateRuntimeDir runtime;
  TempProgramDir dir;
};

// The built program, copied into a program directory of its own (it keeps its
// files beside its executable), started with its own runtime folder.
class ProgramProcessTest : public CorvidaneAppTest {
 protected:
  void SetUp() override {
    CorvidaneAppTest::SetUp();
    ASSERT_TRUE(QFile::copy(CORVIDANE_PATH, QString::fromStdString(dir.File("Corvidane"))));
    env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display. The private XDG_RUNTIME_DIR points the child's lock
    // and channel at runtime.path(), where LockIsHeld and ListeningProcess look.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  }
  void TearDown() override {
    // One started by the hand-off sender is not our child: it is found by the channel it listens on.
    if (const pid_t pid = ListeningProcess(); pid > 0 && pid != getpid()) {
      kill(pid, SIGKILL);
      // Waits until kill with signal 0 fails, that is, until no process with that pid is left.
      ProcessEventsUntil([&] { return kill(pid, 0) != 0; });
    }
    for (QProcess* p : {&first, &second}) {
      p->kill();
      p->waitForFinished(10000);
    }
    CorvidaneAppTest::TearDown();
  }
  void Start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(dir.File("Corvidane")), args);
    ASSERT_TRUE(p.waitForStarted());
  }
  // The first instance is up once it listens on the channel.
  void StartFirst(const QStringList& args) {
    Start(first, args);
    // Waits up to 30 s for a listener or for the child to die. The next assert tells which,
    // printing the child's standard error.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ListeningProcess() > 0 || first.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
  }
  // A second start: ends at once; returns what it said on standard error.
  std::string RunSecond(const QStringList& args) {
    Start(second, args);
    // A second start must end by itself with status 0 and print nothing to standard output.
    EXPECT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    return second.readAllStandardError().toStdString();
  }

  QProcessEnvironment env;
  QProcess first, second;
};

}  // namespace

TEST(CorvidaneAppArguments, FileNamedOnTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
  };
  // Options such as "-x" are skipped, and the first remaining argument wins. An empty argument
  // gives no file.
  const Case cases[] = {
      {{"Corvidane"}, ""},
      {{"Corvidane", "/home/u/Corvidane/17.pdd"}, "/home/u/Corvidane/17.pdd"},
      {{"Corvidane", "-x", "/p/3.wdd"}, "/p/3.wdd"},
      {{"Corvidane", "first.pdd", "second.pdd"}, "first.pdd"},
      {{"Corvidane", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CCorvidaneApp::FileFromArguments(c.args), c.file) << c.args.size();
}

TEST(CorvidaneAppArguments, WebAddressesNamedOnTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
    std::string file;
  };
  // Only http and https count, in any letter case, as in "HTTP". An address holding a newline or
  // over 3000 characters does not count either. Non-address arguments stay as file names, and the
  // first of those is the file.
  const Case cases[] = {
      {{"Corvidane"}, {}, ""},
      {{"Corvidane", "https://h/a.jpg"}, {"https://h/a.jpg"}, ""},
      {{"Corvidane", "HTTP://h/p.html", "/p/3.wdd", "http://h/b.png"}, {"HTTP://h/p.html", "http://h/b.png"}, "/p/3.wdd"},
      // Only http and https are grabbed: anything else stays a file name, to be refused as one.
      {{"Corvidane", "ftp://h/a.jpg", "file:///tmp/a.jpg"}, {}, "ftp://h/a.jpg"},
      {{"Corvidane", "http://h/a\nb.jpg"}, {}, "http://h/a\nb.jpg"},
      {{"Corvidane", "http://h/" + std::string(3000, 'x') + ".jpg"}, {}, "http://h/" + std::string(3000, 'x') + ".jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(CCorvidaneApp::WebAddressesFromArguments(c.args), c.addresses);
    EXPECT_EQ(CCorvidaneApp::FileFromArguments(c.args), c.file);
  }
}

// A server of one page with one picture, and one picture alone.
struct GrabServer {
  // Answers by the request line's prefix. The page refers to /on-page.jpg, and each picture body
  // is 300 bytes.
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    if (head.rfind("GET /page.html ", 0) == 0)
      c.Send(HttpResponse("200 OK", "<html><img src=\"/on-page.jpg\"></html>", "Content-Type: text/html\r\n"));
    else if (head.rfind("GET /alone.jpg ", 0) == 0 || head.rfind("GET /on-page.jpg ", 0) == 0)
      c.Send(HttpResponse("200 OK", std::string(300, 'p')));
    else
      c.Send(HttpResponse("404 Not Found", ""));
  }};
  size_t Asked(const std::string& path) const {
    size_t n = 0;
    // The trailing space in the prefix keeps "/alone.jpg" from matching a longer path.
    for (const std::string& head : server.Requests()) n += head.rfind("GET " + path + " ", 0) == 0;
    return n;
  }
};

TEST_F(CorvidaneAppTest, AStartWithWebAddressesGrabsThem) {
  GrabServer site;
  g_strOutputDir[0] = dir.path();
  CCorvidaneApp app;
  ASSERT_TRUE(app.InitInstance({"Corvidane", site.server.Url("/alone.jpg"), site.server.Url("/page.html")}, dir.path()));
  g_strOutputDir[0] = dir.path();
  // Two downloads: the lone picture and the one the page refers to.
  ASSERT_TRUE(ProcessEventsUntil([&] { return app.MainFrame()->Engine()->Downloaded() == 2; }));
  EXPECT_EQ(site.Asked("/alone.jpg"), 1u);
  EXPECT_EQ(site.Asked("/on-page.jpg"), 1u) << "the page was searched";
  app.ExitInstance();
}

// What the desktop entry's %U does while Corvidane runs: the second start
// hands the addresses over and ends; the running window grabs them.
TEST_F(CorvidaneAppTest, ASecondStartWithWebAddressesGrabsThemInTheRunningWindow) {
  GrabServer site;
  CCorvidaneApp app;
  ASSERT_TRUE(app.InitInstance({"Corvidane"}, dir.path()));
  g_strOutputDir[0] = dir.path();
  // Minimized first, so the check below shows that the hand-off raises the window.
  app.MainFrame()->showMinimized();
  {
    CaptureStdErr err;
    // A return of 0 means the running instance took the addresses.
    EXPECT_EQ(CCorvidaneApp::PassToRunningInstance(
                  {"Corvidane", site.server.Url("/page.html"), site.server.Url("/alone.jpg")},
                  dir.path()),
              0);
    EXPECT_EQ(err.Text(), "Corvidane is already running\n");
  }
  ASSERT_TRUE(ProcessEventsUntil([&] { return app.MainFrame()->Engine()->Downloaded() == 2; }));
  EXPECT_EQ(site.Asked("/alone.jpg"), 1u);
  EXPECT_EQ(site.Asked("/on-page.jpg"), 1u);
  EXPECT_FALSE(app.MainFrame()->isMinimized()) << "the window comes to the front";
  // The hand-off file that carried them is gone; no dialog asked.
  for (const QString& name : QDir(QString::fromStdString(dir.path())).entryList(QDir::Files))
    EXPECT_FALSE(name.endsWith(".wdd")) << name.toStdString();
  app.ExitInstance();

  // Nobody runs now: the addresses wait in their file, and the start says so.
  // A browser's links grab of the same second keeps its own file.
  const std::time_t now = std::time(nullptr);
  std::set<std::string> browserFiles;
  // A file for this second and the next, because the failed start may number its own file after
  // the clock ticks. Either way, the browser's file must keep its line.
  for (std::time_t t = now; t <= now + 1; ++t) {
    ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, HandoffNumber(t), {"http://127.0.0.1:9/browser.jpg"}));
    browserFiles.insert(HandoffFilePath(dir.path(), HANDOFF_LINKS, HandoffNumber(t)));
  }
  {
    CaptureStdErr err;
    // After ExitInstance nobody listens, so the pass returns 1 and leaves the addresses in a file.
    EXPECT_EQ(CCorvidaneApp::PassToRunningInstance({"Corvidane", "http://127.0.0.1:9/late.jpg"}, dir.path()), 1);
    EXPECT_NE(err.Text().find("did not answer; the addresses wait in " + dir.path()), std::string::npos) << err.Text();
  }
  for (const std::string& path : browserFiles)
    EXPECT_EQ(ReadHandoffFile(path).lines, std::vector<std::string>{"http://127.0.0.1:9/browser.jpg"}) << path;
}

TEST_F(CorvidaneAppTest, AStartWithAHandOffFileShowsItsDialogBeforeTheWindow) {
  dir.Write("Conf.ini", "[General]\r\nMinStart=1\r\n");
  // The dialog is expected to list these lines in reverse: b.html, then a.jpg.
  dir.Write("12.wdd", "http://h/a.jpg\r\nhttp://h/b.html\r\n");
  CCorvidaneApp app;
  DialogWatcher watcher([&] { return app.MainFrame(); });
  ASSERT_TRUE(app.InitInstance({"Corvidane", dir.File("12.wdd")}, dir.path()));
  // InitInstance blocks while the dialog is modal, so the watcher has already recorded it when
  // InitInstance returns.
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_FALSE(watcher.seen[0].frameVisible) << "the dialog comes first";
  EXPECT_EQ(watcher.seen[0].rows, (std::vector<std::string>{"http://h/b.html", "http://h/a.jpg"}));
  EXPECT_FALSE(Exists(dir.File("12.wdd")));
  ASSERT_NE(app.MainFrame(), nullptr);
  EXPECT_TRUE(app.MainFrame()->isVisible());
  EXPECT_TRUE(app.MainFrame()->isMinimized()) << "MinStart=1 still applies";
  EXPECT_EQ(app.MainFrame()->windowTitle(), kTitle);
  app.ExitInstance();
  EXPECT_EQ(app.MainFrame(), nullptr);
}

TEST_F(CorvidaneAppTest, ACommandLinePathOutsideTheHandOffFilesIsRefused) {
  QTemporaryDir other;
  const std::string elsewhere = other.path().toStdString() + "/";
  dir.Write("notes.txt", "keep\r\n");
  dir.Write("012.pdd", "keep\r\n");
  std::ofstream(elsewhere + "12.pdd") << "keep\r\n";
  ASSERT_EQ(symlink((elsewhere + "12.pdd").c_str(), dir.File("13.pdd").c_str()), 0);
  // Refused: a file outside the program directory, a name that is not a number, a number with a
  // leading zero, a symlink leading outside, a missing file and the settings file.
  const std::string refused[] = {elsewhere + "12.pdd", dir.File("notes.txt"), dir.File("012.pdd"),
                                 dir.File("13.pdd"), dir.File("404.pdd"), dir.File("Conf.ini")};
  for (const std::string& arg : refused) {
    SCOPED_TRACE(arg);
    CCorvidaneApp app;
    DialogWatcher watcher([&] { return app.MainFrame(); });
    CaptureStdErr err;
    ASSERT_TRUE(app.InitInstance({"Corvidane", arg}, dir.path()));
    EXPECT_TRUE(watcher.seen.empty()) << "no dialog";
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_NE(err.Text().find(arg + " is not a hand-off file"), std::string::npos) << err.Text();
    app.ExitInstance();
  }
  // Refused paths are left unchanged, including the symlink and its target.
  EXPECT_EQ(dir.Read("notes.txt"), "keep\r\n");
  EXPECT_EQ(dir.Read("012.pdd"), "keep\r\n");
  EXPECT_TRUE(Exists(elsewhere + "12.pdd"));
  EXPECT_TRUE(Exists(dir.File("13.pdd")));
}

TEST_F(CorvidaneAppTest, HandOffMessagesWithOtherValuesShowNothing) {
  CCorvidaneApp app;
  ASSERT_TRUE(app.InitInstance({"Corvidane"}, dir.path()));
  dir.Write("5.pdd", "http://h/a.jpg\r\n");
  dir.Write("5.wdd", "http://h/a.jpg\r\n");
  DialogWatcher watcher([&] { return app.MainFrame(); });
  // The pairs are (kind, number). Kind 2, kind -1, number -1, number 32768 and kind 0 with a
  // number of 1 << 20 must all be ignored.
  const std::pair<uintptr_t, intptr_t> ignored[] = {{2, 5}, {uintptr_t(-1), 5}, {1, -1}, {1, 32768}, {0, 1 << 20}};
  for (const auto& [wParam, lParam] : ignored) PostMessageTo(app.MainFrame(), WM_HANDOFF, wParam, lParam);
  // The predicate is never true, so this simply pumps events for 200 ms to let the posted messages
  // arrive.
  ProcessEventsUntil([] { return false; }, 200);
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_TRUE(Exists(dir.File("5.pdd")));

  // HANDOFF_LINKS with number 5 reads 5.wdd and leaves 5.pdd alone.
  PostMessageTo(app.MainFrame(), WM_HANDOFF, HANDOFF_LINKS, 5);
  ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.seen.size() == 1; }));
  EXPECT_EQ(watcher.seen[0].rows, std::vector<std::string>{"http://h/a.jpg"});
  EXPECT_FALSE(Exists(dir.File("5.wdd")));
  EXPECT_TRUE(Exists(dir.File("5.pdd")));
  app.ExitInstance();
}

TEST_F(CorvidaneAppTest, HandOffsFromAnotherProcessReachTheRunningFrame) {
  dir.Write("Conf.ini", "[General]\r\nMinStart=1\r\n");
  CCorvidaneApp app;
  ASSERT_TRUE(app.InitInstance({"Corvidane"}, dir.path()));
  ASSERT_TRUE(app.IsListening());
  ASSERT_TRUE(app.MainFrame()->isMinimized());
  DialogWatcher watcher([&] { return app.MainFrame(); });

  // Two grabs of the same second: the second appends to the first one's file
  // before the frame has read it. Waiting on the senders runs no event loop here.
  for (const QStringList& urls : {QStringList{"http://h/a.jpg", "http://h/b.jpg"}, QStringList{"http://h/c.jpg"}}) {
    QProcess sender;
    // Kind 1 with number 4242 writes 4242.pdd. An exit code of 0 means the running instance was
    // told.
    sender.start(HANDOFF_SENDER_PATH, QStringList{QString::fromStdString(dir.path()), "1", "4242"} + urls);
    ASSERT_TRUE(sender.waitForFinished(20000));
    EXPECT_EQ(sender.exitCode(), 0) << "the running program took it";
  }
  // The second sender appended c.jpg to the file the first had written.
  EXPECT_EQ(dir.Read("4242.pdd"), "http://h/a.jpg\r\nhttp://h/b.jpg\r\nhttp://h/c.jpg\r\n");

  // One dialog shows every line; the second hand-off finds the file gone.
  ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.seen.size() == 2 && !QApplication::activeModalWidget(); }));
  std::multiset<std::vector<std::string>> rows;
  for (const auto& s : watcher.seen) rows.insert(s.rows);
  // Compared as a multiset so the check does not depend on which of the two dialogs was recorded
  // first. One shows all three lines reversed; the other finds the file gone and shows none.
  EXPECT_EQ(rows, (std::multiset<std::vector<std::string>>{
                      {}, {"http://h/c.jpg", "http://h/b.jpg", "http://h/a.jpg"}}));
  EXPECT_FALSE(Exists(dir.File("4242.pdd")));
  EXPECT_FALSE(app.MainFrame()->isMinimized()) << "the window came to the front";
  app.ExitInstance();
  EXPECT_FALSE(app.IsListening());
}

TEST_F(CorvidaneAppTest, ASecondStartRaisesTheWindowOrPassesItsFile) {
  dir.Write("Conf.ini", "[General]\r\nMinStart=1\r\n");
  CCorvidaneApp app;
  ASSERT_TRUE(app.InitInstance({"Corvidane"}, dir.path()));
  ASSERT_TRUE(app.MainFrame()->isMinimized());
  DialogWatcher watcher([&] { return app.MainFrame(); });
  {
    CaptureStdErr err;
    // Without arguments, the second start only raises the running window; no dialog opens.
    EXPECT_EQ(CCorvidaneApp::PassToRunningInstance({"Corvidane"}, dir.path()), 0);
    EXPECT_EQ(err.Text(), "Corvidane is already running\n");
  }
  EXPECT_TRUE(ProcessEventsUntil([&] { return !app.MainFrame()->isMinimized(); }));
  EXPECT_TRUE(watcher.seen.empty());

  dir.Write("31.wdd", "http://h/p.html\r\n");
  {
    CaptureStdErr err;
    EXPECT_EQ(CCorvidaneApp::PassToRunningInstance({"Corvidane", dir.File("31.wdd")}, dir.path()), 0);
    EXPECT_EQ(err.Text(), "Corvidane is already running\n");
  }
  ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.seen.size() == 1; }));
  EXPECT_EQ(watcher.seen[0].rows, std::vector<std::string>{"http://h/p.html"});
  EXPECT_FALSE(Exists(dir.File("31.wdd")));
  app.ExitInstance();
}

TEST_F(CorvidaneAppTest, OneInstanceLockPerUser) {
  CCorvidaneApp first, second;
  // While one instance holds the lock, a second LockInstance call fails.
  ASSERT_TRUE(first.LockInstance());
  EXPECT_FALSE(second.LockInstance());
  first.ExitInstance();
  EXPECT_TRUE(second.LockInstance()) << "the lock goes with the instance that ends";
}

TEST_F(CorvidaneAppTest, ALockThatCannotBeMadeDoesNotStopTheStart) {
  // Something that is no lock file stands in the lock's place.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(runtime.path() + "/" + CCorvidaneApp::kInstanceMutexName + ".lock")));
  CCorvidaneApp first, second;
  EXPECT_TRUE(first.LockInstance());
  EXPECT_TRUE(second.LockInstance());
}

TEST_F(ProgramProcessTest, ASecondStartEndsAtOnceAndSaysSo) {
  StartFirst({});
  // The child holds the flock on the lock file while it runs.
  ASSERT_TRUE(LockIsHeld(runtime.path()));
  dir.Write("1.pdd", "keep\r\n");
  QTemporaryDir other;
  const std::string elsewhere = other.path().toStdString() + "/1.pdd";
  std::ofstream(elsewhere) << "keep\r\n";

  EXPECT_EQ(RunSecond({}), "Corvidane is already running\n");
  // A refused path still ends the second start with status 0. The "already running" line comes
  // first, then the refusal.
  const std::string refused = RunSecond({QString::fromStdString(elsewhere)});
  EXPECT_EQ(refused.rfind("Corvidane is already running\n", 0), 0u) << refused;
  EXPECT_NE(refused.find(elsewhere + " is not a hand-off file"), std::string::npos) << refused;
  EXPECT_TRUE(Exists(elsewhere));
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  // The kernel drops a flock when its holder dies, even by SIGKILL.
  EXPECT_FALSE(LockIsHeld(runtime.path())) << "a killed instance leaves no lock behind";
}

TEST_F(ProgramProcessTest, AStartWithAHandOffFileReadsItAndASecondStartPassesItsFileOn) {
  dir.Write("12.wdd", "http://h/a.jpg\r\n");
  StartFirst({QString::fromStdString(dir.File("12.wdd"))});
  // Only its Select URL dialog reads and deletes the file.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !Exists(dir.File("12.wdd")); }));

  dir.Write("13.pdd", "http://h/b.jpg\r\n");
  // The file is passed on; the running instance reads it, and its dialog deletes it.
  EXPECT_EQ(RunSecond({QString::fromStdString(dir.File("13.pdd"))}), "Corvidane is already running\n");
  EXPECT_TRUE(ProcessEventsUntil([&] { return !Exists(dir.File("13.pdd")); })) << "the running program took it";
  EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ProgramProcessTest, TheSenderStartsTheProgramWhenNoneRuns) {
  QProcess sender;
  sender.setProcessEnvironment(env);
  // Kind 0 with number 77 writes 77.wdd. Since nothing listens, --launch starts the program and
  // the sender exits with 2.
  sender.start(HANDOFF_SENDER_PATH, {QString::fromStdString(dir.path()), "0", "77", "--launch", "http://h/p.html"});
  ASSERT_TRUE(sender.waitForFinished(20000));
  EXPECT_EQ(sender.exitCode(), 2) << "started, not told";
  // The program it started shows the file (and so deletes it), then listens.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !Exists(dir.File("77.wdd")); }, 30000));
  EXPECT_TRUE(ProcessEventsUntil([&] { return ListeningProcess() > 0; }, 30000));
}

// A peer that goes away (a pipe or socket closed by its reader) must not end
// the program and its grab: the program ignores SIGPIPE, so writes report
// EPIPE instead.
TEST_F(ProgramProcessTest, ABrokenPipeDoesNotEndTheProgram) {
  StartFirst({});
  std::ifstream status("/proc/" + std::to_string(first.processId()) + "/status");
  std::string line;
  uint64_t ignored = 0;
  // SigIgn is a hex mask in which signal n is bit n-1. SIGPIPE, signal 13, is bit 12, that is
  // 0x1000.
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_NE(ignored & (uint64_t{1} << (SIGPIPE - 1)), 0u) << std::hex << ignored;
  // SIGPIPE is sent directly; since the child ignores it, the child must keep running.
  kill(static_cast<pid_t>(first.processId()), SIGPIPE);
  ProcessEventsUntil([] { return false; }, 300);
  EXPECT_EQ(first.state(), QProcess::Running);
}
