/*
 * Runs the corvbar executable as a child process and checks, end to end, how it turns HTML
 * selections into address lists, hands them over as files, answers length-framed native messages
 * and registers itself with browsers. Each test gets a fresh temporary tree from the CorvbarHost
 * fixture: a program folder with corvbar copied in and a shell script named Corvidane that records
 * its arguments, plus a private home and runtime folder passed to the child through HOME and
 * XDG_RUNTIME_DIR. A CHandoffChannel listening in the test process decides whether a grab is told
 * to a running program or makes corvbar start the script. Some tests call GrabSelection and
 * HandleHostRequest directly with a HostContext from At, and Framed and Replies build and split
 * the framed messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "app/corvbar/BrowserGrab.h"
#include "app/corvbar/HostRegistration.h"
#include "app/corvbar/HostSession.h"
#include "core/HandoffKind.h"
#include "files/HandoffFile.h"
#include "platform/HandoffChannel.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file in binary mode, so that the CR LF line ends of a hand-off file are compared
// byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A program directory of its own with a copy of corvbar and, standing in for
// Corvidane, a script that notes the arguments it was started with; a home and
// a runtime folder of its own, so that no other test's program is reached.
class CorvbarHost : public ::testing::Test {
 protected:
  // Builds a tree that is unique to this test, so that hand-off files, Conf.ini and the script's
  // record from one test never meet another's.
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    const std::string root = m_root.path().toStdString();
    // The trailing slash matters: every other path is built by plain concatenation, such as
    // m_programDir + "corvbar", and the folder is given in this form to HostContext.
    m_programDir = root + "/program/";
    m_home = root + "/home";
    m_runtime = root + "/runtime";
    fs::create_directories(m_programDir);
    fs::create_directories(m_home);
    fs::create_directories(m_runtime);
    // The runtime folder gets mode 0700, the owner-only access that the XDG base directory rules
    // ask of XDG_RUNTIME_DIR.
    chmod(m_runtime.c_str(), 0700);
    // corvbar is copied instead of being run from its build location, so that the folder it runs
    // from is this test's own; the tests show that it uses that folder for Conf.ini, for hand-off
    // files and for the program it starts.
    fs::copy_file(CORVBAR_PATH, m_programDir + "corvbar");
    // The script prints each argument on its own line into started.tmp and then renames the file
    // to started.txt; a rename within one folder is atomic, so StartedWith never reads a file that
    // is only half written.
    WriteFile(m_programDir + "Corvidane", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.tmp\"\n"
                                          "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started.txt\"\n");
    // Without the execute bit, corvbar could not start the script.
    chmod((m_programDir + "Corvidane").c_str(), 0755);
    // The channel this process listens on (CHandoffChannel) must be the one corvbar finds.
    m_runtimeEnv.emplace("XDG_RUNTIME_DIR", m_runtime);
  }

  // exitCode stays -1 unless the child exits normally, for example when it crashes or is killed
  // after the timeout.
  struct Run {
    int exitCode = -1;
    std::string out, err;
  };

  // Starts corvbar with the given arguments, feeds it the input on standard input, waits for it to
  // finish and returns its exit code and both output streams.
  Run Corvbar(const QStringList& args, const std::string& input = {}) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(m_home));
    // With XDG_CONFIG_HOME removed, configuration lookups fall back to $HOME/.config, which is
    // where the registration test expects the browser folders.
    env.remove("XDG_CONFIG_HOME");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(m_runtime));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(m_programDir + "corvbar"), args);
    EXPECT_TRUE(p.waitForStarted());
    // The input goes in whole before the channel is closed.
    p.write(input.data(), static_cast<qint64>(input.size()));
    // Closing standard input gives corvbar end of input. Without it, a terminal grab would still
    // wait for more HTML and the message loop would never end, so every run would hit the timeout.
    p.closeWriteChannel();
    // Generous: a sanitizer build reads a message of 64 MiB slowly.
    EXPECT_TRUE(p.waitForFinished(180000));
    // Output is read only after the child has finished, so it holds everything the child wrote.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }

  // The arguments the stand-in Corvidane was started with, once it has run.
  std::string StartedWith() const {
    // Records appear here only after the script's rename.
    const std::string path = m_programDir + "started.txt";
    // Generous: the stand-in starts late on a loaded machine.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) QThread::msleep(10);
    return ReadFile(path);
  }

  // This copy at the time now: corvbar's folder holds the stand-in Corvidane, started for real.
  HostContext At(std::time_t now) const { return {m_programDir, m_programDir, [now] { return now; }}; }

  // Lists the top-level names in the program folder that end in .pdd or .wdd. Tests use it to
  // prove that a grab wrote exactly one file, or none.
  std::vector<std::string> HandoffFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_programDir)) {
      const std::string name = entry.path().filename().string();
      // A folder with such a name counts too, because the entry's type is not checked.
      if (name.ends_with(".pdd") || name.ends_with(".wdd")) names.push_back(name);
    }
    return names;
  }

  // The temporary folder and all it holds are deleted when the fixture is destroyed.
  QTemporaryDir m_root;
  // Each path is set once in SetUp and only read afterwards.
  std::string m_programDir, m_home, m_runtime;
  // Kept in an optional so that it can be emplaced in SetUp once m_runtime is known; it then lives
  // as long as the fixture.
  std::optional<ScopedEnv> m_runtimeEnv;
};

// A native message as the browsers frame it.
std::string Framed(const std::string& json) {
  // Browsers frame a message as a four-byte length in native byte order followed by the JSON body.
  // For "{}" on a little-endian machine the result is 02 00 00 00 followed by "{}".
  const uint32_t length = static_cast<uint32_t>(json.size());
  // The length's own bytes are copied raw, which gives the host byte order.
  std::string out(reinterpret_cast<const char*>(&length), sizeof(length));
  return out + json;
}

// Splits corvbar's standard output into framed replies and parses each one.
std::vector<json> Replies(const std::string& out) {
  std::vector<json> replies;
  size_t pos = 0;
  // A tail of fewer than four bytes ends the loop and is then caught by the final check that every
  // byte was used.
  while (pos + 4 <= out.size()) {
    uint32_t length;
    std::memcpy(&length, out.data() + pos, 4);
    // A length running past the end of the output is reported before the body is parsed.
    EXPECT_LE(pos + 4 + length, out.size()) << "a reply cut short";
    replies.push_back(json::parse(out.substr(pos + 4, length)));
    pos += 4 + length;
  }
  EXPECT_EQ(pos, out.size());
  return replies;
}

// The single argument that a Chromium-family browser gives a native host; with it, corvbar speaks
// framed messages on standard input and output instead of reading a terminal grab.
const QStringList kChromium = {"chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/"};

// No channel listens here, so corvbar must start the script itself.
TEST_F(CorvbarHost, GrabStartsTheProgramWithTheFileWhenItIsNotRunning) {
  // The upper-case tag and attribute still match, ../img/b.gif resolves against /d/p.htm to
  // /img/b.gif, and the repeated a.jpg is written once.
  const Run run = Corvbar({"--grab", "pictures", "--hostname", "h.example", "--pathname", "/d/p.htm"},
                          "<img src=\"a.jpg\"><IMG SRC=\"../img/b.gif\"><img src=\"a.jpg\">");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // There is exactly one file, so the order of the directory listing does not matter.
  ASSERT_EQ(HandoffFiles().size(), 1u);
  const std::string path = m_programDir + HandoffFiles()[0];
  // The terminal form prints the hand-off file's path and a newline on standard output.
  EXPECT_EQ(run.out, path + "\n");
  EXPECT_TRUE(path.ends_with(".pdd"));
  EXPECT_EQ(ReadFile(path), "http://h.example/d/a.jpg\r\nhttp://h.example/img/b.gif\r\n");
  // The script's only argument is that same path.
  EXPECT_EQ(StartedWith(), path + "\n");
}

// With a listener in this process, corvbar sends it a request instead of starting the script.
TEST_F(CorvbarHost, GrabTellsTheRunningProgram) {
  std::mutex lock;
  std::vector<HandoffRequest> received;
  CHandoffChannel channel;
  // The callback only records the requests it gets; the mutex guards the vector it appends to.
  ASSERT_TRUE(channel.Listen([&](const HandoffRequest& r) {
    std::lock_guard<std::mutex> guard(lock);
    received.push_back(r);
  }));
  const Run run = Corvbar({"--grab", "links", "--hostname", "h.example", "--pathname", "/d/"},
                          "<a href=\"x.htm\">x</a> <A HREF=\"http://e.example/y\">y</A>");
  channel.Close();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].op, HandoffRequest::kHandoff);
  EXPECT_EQ(received[0].kind, HANDOFF_LINKS);
  // The request carries the file's number, and with the kind HandoffFilePath rebuilds the same
  // path that corvbar printed.
  const std::string path = HandoffFilePath(m_programDir, HANDOFF_LINKS, received[0].number);
  EXPECT_EQ(run.out, path + "\n");
  EXPECT_EQ(ReadFile(path), "http://h.example/d/x.htm\r\nhttp://e.example/y\r\n");
  // The missing record shows that the script never ran.
  EXPECT_FALSE(fs::exists(m_programDir + "started.txt"));
}

// Two grabs given the same clock value write to one file, the second appending after the first;
// 2.jpg appears twice because it came in both grabs.
TEST_F(CorvbarHost, GrabsOfOneSecondShareTheirFile) {
  CHandoffChannel channel;
  // The listener is there only so that both grabs count as handed over without starting anything.
  ASSERT_TRUE(channel.Listen([](const HandoffRequest&) {}));
  const std::time_t now = std::time(nullptr);
  // The request carries the kind, the HTML, the host name and the path, with the other three
  // members left empty.
  const GrabOutcome first = GrabSelection({HANDOFF_PICTURES, "<img src=\"1.jpg\"><img src=\"2.jpg\">", "h", "/", {}, {}, {}}, At(now));
  const GrabOutcome second = GrabSelection({HANDOFF_PICTURES, "<img src=\"2.jpg\"><img src=\"3.jpg\">", "h", "/", {}, {}, {}}, At(now));
  ASSERT_EQ(first.result, GrabOutcome::kHandedOver);
  ASSERT_EQ(second.result, GrabOutcome::kHandedOver);
  EXPECT_EQ(first.path, second.path);
  EXPECT_EQ(ReadFile(first.path), "http://h/1.jpg\r\nhttp://h/2.jpg\r\nhttp://h/2.jpg\r\nhttp://h/3.jpg\r\n");
}

// Covers addresses that decode to line breaks, first as the only addresses in a selection and then
// next to a usable one.
TEST_F(CorvbarHost, AddressesThatAreNoLinesCountAsNothingFound) {
  // References decode to line breaks: such addresses are left out, and a
  // selection of nothing else is answered as an empty one.
  int told = 0;
  CHandoffChannel channel;
  ASSERT_TRUE(channel.Listen([&](const HandoffRequest&) { ++told; }));
  // &#13; and &#10; decode to CR and LF, which would split an address across lines of the
  // line-per-address file.
  const json grab = {{"command", "grab"}, {"kind", "pictures"},
                     {"html", "<img src=\"a&#13;.jpg\"><img src=\"b&#10;c.jpg\">"},
                     {"hostname", "h.example"}, {"pathname", "/"}};
  // The message is sent in the Chromium form, one framed request.
  const std::vector<json> replies = Replies(Corvbar(kChromium, Framed(grab.dump())).out);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], json({{"result", "notFound"}}));
  channel.Close();
  // No request reached the channel, and the checks below find no file written.
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(HandoffFiles().empty());

  // Beside a usable address they are only left out.
  CHandoffChannel running;
  ASSERT_TRUE(running.Listen([&](const HandoffRequest&) { ++told; }));
  // Of the two links, only the one without a line break is kept.
  const GrabOutcome mixed = GrabSelection(
      {HANDOFF_LINKS, "<a href=\"x&#10;y\">1</a><a href=\"ok\">2</a>", "h", "/", {}, {}, {}}, At(std::time(nullptr)));
  running.Close();
  ASSERT_EQ(mixed.result, GrabOutcome::kHandedOver);
  // The usable address alone is enough for one hand-off.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(ReadFile(mixed.path), "http://h/ok\r\n");
}

// The main program is the one of the context's programs folder, started by
// the context's launcher: with the hand-off file's path after a grab, bare on "launch".
TEST_F(CorvbarHost, StartsTheContextsMainProgramByItsLauncher) {
  // Each call to the launcher is recorded as the program followed by its arguments.
  std::vector<std::vector<std::string>> started;
  HostContext context = At(std::time(nullptr));
  // The programs folder is pointed at the home folder, so that the main program is looked for
  // there and not beside corvbar, where the script would be found.
  context.programsDir = m_home + "/";
  context.launch = [&](const std::string& program, const std::vector<std::string>& arguments) {
    started.push_back({program});
    started.back().insert(started.back().end(), arguments.begin(), arguments.end());
    // Returning false reports a failed start, which the replies must turn into cannotStart.
    return false;
  };
  const json grab = {{"command", "grab"}, {"kind", "links"}, {"html", "<a href=\"a.htm\">a</a>"},
                     {"hostname", "h"}, {"pathname", "/"}};
  const json grabbed = json::parse(HandleHostRequest(grab.dump(), context));
  const json launched = json::parse(HandleHostRequest(R"({"command":"launch"})", context));
  const std::string program = m_home + "/Corvidane";
  // The file is still written and its path reported, even though nothing could be started to read
  // it.
  EXPECT_EQ(grabbed["result"], "cannotStart");
  EXPECT_EQ(grabbed["program"], program);
  ASSERT_TRUE(grabbed["path"].is_string());
  EXPECT_EQ(launched, json({{"result", "cannotStart"}, {"program", program}}));
  // The grab passes the file's path as the only argument; launch passes none.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{program, grabbed["path"]}, {program}}));
  // The script beside corvbar was not used.
  EXPECT_FALSE(fs::exists(m_programDir + "started.txt"));
}

// Three failures each get their own reply or message: no program to start, a file that cannot be
// written, and the same failure from a terminal.
TEST_F(CorvbarHost, FailuresToHandOverAreReportedEachByItsName) {
  const json grab = {{"command", "grab"}, {"kind", "pictures"}, {"html", "<img src=\"a.jpg\">"},
                     {"hostname", "h"}, {"pathname", "/"}};
  const std::string program = m_programDir + "Corvidane";

  // Nobody listens and no program can be started: the file waits, and the user is told why.
  fs::remove(program);
  // Both messages are answered in one run, in the order they were sent.
  std::vector<json> replies = Replies(Corvbar(kChromium, Framed(grab.dump()) + Framed(R"({"command":"launch"})")).out);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["result"], "cannotStart");
  EXPECT_EQ(replies[0]["program"], program);
  ASSERT_TRUE(replies[0]["path"].is_string());
  // The file was written and is left waiting for a later start.
  EXPECT_EQ(ReadFile(replies[0]["path"]), "http://h/a.jpg\r\n");
  EXPECT_EQ(replies[1], json({{"result", "cannotStart"}, {"program", program}}));
  // Removed so that a folder can take a hand-off file's name in the part below; creating folders
  // over an existing file would fail.
  fs::remove(replies[0]["path"].get<std::string>());

  // The file cannot be written (its name is taken by a folder): nothing is announced.
  int told = 0;
  CHandoffChannel channel;
  ASSERT_TRUE(channel.Listen([&](const HandoffRequest&) { ++told; }));
  const std::time_t now = std::time(nullptr);
  // Folders are created for every second of the next minute, so that whichever second corvbar's
  // clock reads, its file name is already taken by a folder.
  for (std::time_t t = now; t < now + 60; ++t)
    fs::create_directories(HandoffFilePath(m_programDir, HANDOFF_PICTURES, HandoffNumber(t)));
  replies = Replies(Corvbar(kChromium, Framed(grab.dump())).out);
  channel.Close();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"], "cannotWrite");
  // The reply names the path that could not be written, which is one of those folders.
  EXPECT_TRUE(fs::is_directory(replies[0]["path"].get<std::string>()));
  // Nothing is announced on the channel for a file that was not written.
  EXPECT_EQ(told, 0);

  // From a terminal, the same on standard error.
  const Run run = Corvbar({"--grab", "pictures", "--hostname", "h", "--pathname", "/"}, "<img src=\"a.jpg\">");
  // A terminal grab that cannot write exits with 1, prints nothing on standard output and reports
  // the folder on standard error.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("corvbar: cannot write " + m_programDir), 0u) << run.err;
}

// The program directory's Conf.ini decides the picture choice, as for the window.
TEST_F(CorvbarHost, GrabsChoosePicturesAsConfIniSays) {
  // The listener keeps the script from being started in these direct calls.
  CHandoffChannel channel;
  ASSERT_TRUE(channel.Listen([](const HandoffRequest&) {}));
  // The first picture has a data: address in src and the real one in data-src; the second has a
  // small src and a larger picture in srcset.
  const char* html = "<img src=\"data:image/gif;base64,R0lGOD\" data-src=\"lazy.jpg\"><img src=\"s.jpg\" srcset=\"l.jpg 2x\">";
  // A blank Conf.ini, ModernPictures=1 and ModernPictures=0.
  for (const char* conf : {"", "[Settings]\r\nModernPictures=1\r\n", "[Settings]\r\nModernPictures=0\r\n"}) {
    SCOPED_TRACE(conf);
    WriteFile(m_programDir + "Conf.ini", conf);
    const GrabOutcome grab = GrabSelection({HANDOFF_PICTURES, html, "h", "/", {}, {}, {}}, At(std::time(nullptr)));
    ASSERT_EQ(grab.result, GrabOutcome::kHandedOver);
    // Only a setting containing "=0" gives the plain choice. "" and "=1" take lazy.jpg and l.jpg,
    // while "=0" keeps s.jpg and drops the data: picture, so the first img gives nothing.
    EXPECT_EQ(ReadFile(grab.path), std::string(conf).find("=0") == std::string::npos
                                       ? "http://h/lazy.jpg\r\nhttp://h/l.jpg\r\n"
                                       : "http://h/s.jpg\r\n");
    // Removed so that the next case, which may fall in the same second, does not append to this
    // file.
    fs::remove(grab.path);
  }
}

// A gallery grabbed in the browser: the thumbnails' linked full-size pictures
// go over while Conf.ini's LinkedPictures is on (as by default).
TEST_F(CorvbarHost, GalleryThumbnailsGiveTheirFullSizePictures) {
  // Three thumbnails linking to /full/1.jpg, 2.Webp and more.html, on a page at /g/index.html.
  const std::string html = "<a href=\"/full/1.jpg\"><img src=\"t/1.jpg\"></a><a href=\"2.Webp\"><img src=\"t/2.jpg\"></a>"
                           "<a href=\"more.html\"><img src=\"t/more.gif\"></a>";
  // Each case pairs a Conf.ini text with the lines expected for it.
  const struct {
    const char* conf;
    std::string lines;
  } cases[] = {
      {"", "http://h/full/1.jpg\r\nhttp://h/g/2.Webp\r\nhttp://h/g/t/more.gif\r\n"},
      {"[Settings]\r\nLinkedPictures=1\r\n", "http://h/full/1.jpg\r\nhttp://h/g/2.Webp\r\nhttp://h/g/t/more.gif\r\n"},
      {"[Settings]\r\nLinkedPictures=0\r\n", "http://h/g/t/1.jpg\r\nhttp://h/g/t/2.jpg\r\nhttp://h/g/t/more.gif\r\n"},
      {"[Settings]\r\nModernPictures=0\r\nLinkedPictures=1\r\n",
       "http://h/g/t/1.jpg\r\nhttp://h/g/t/2.jpg\r\nhttp://h/g/t/more.gif\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    WriteFile(m_programDir + "Conf.ini", c.conf);
    const json grab = {{"command", "grab"}, {"kind", "pictures"}, {"html", html},
                       {"hostname", "h"}, {"pathname", "/g/index.html"}, {"page", "http://h/g/index.html"}};
    const std::vector<json> replies = Replies(Corvbar(kChromium, Framed(grab.dump())).out);
    ASSERT_EQ(replies.size(), 1u);
    // No listener runs, so this "ok" comes from starting the script.
    ASSERT_EQ(replies[0]["result"], "ok");
    EXPECT_EQ(ReadFile(replies[0]["path"]), c.lines);
    const HandoffList list = ReadHandoffFile(replies[0]["path"]);
    // Each line carries the page sent in the request.
    for (size_t i = 0; i < list.lines.size(); ++i) EXPECT_EQ(list.PageOf(i), "http://h/g/index.html");
    // Clears the script's record between cases.
    fs::remove(m_programDir + "started.txt");
  }
}

TEST_F(CorvbarHost, NothingFoundWritesNothingAndStartsNothing) {
  // The empty input, markup without addresses, and an src in single quotes all count as nothing
  // found.
  for (const char* html : {"", "<p>no links here</p>", "<img src='single.jpg'>"}) {
    SCOPED_TRACE(html);
    const Run run = Corvbar({"--grab", "pictures", "--hostname", "h", "--pathname", "/"}, html);
    EXPECT_EQ(run.exitCode, 1);
    // The message has a space before its newline and must match exactly.
    EXPECT_EQ(run.err, "Not found any content. \n");
    EXPECT_EQ(run.out, "");
  }
  // Waits 200 ms so that a wrongly started script would have had time to leave its record before
  // the check.
  QThread::msleep(200);
  EXPECT_TRUE(HandoffFiles().empty());
  EXPECT_FALSE(fs::exists(m_programDir + "started.txt"));
}

// Each argument list must end with exit code 2 and the usage text, and nothing may be written. The
// cases are: no arguments, --help, a stray file name, two actions at once, the unknown kind
// images, a missing --pathname, an extra flag, a repeated --grab, the browser origin with an extra
// argument, a manifest path without an add-on id, and a relative manifest path with an id.
TEST_F(CorvbarHost, UsageErrors) {
  const std::vector<QStringList> cases = {
      {},
      {"--help"},
      {"selection.html"},
      {"--register", "--unregister"},
      {"--grab", "images", "--hostname", "h", "--pathname", "/"},
      {"--grab", "pictures", "--hostname", "h"},
      {"--grab", "pictures", "--hostname", "h", "--pathname", "/", "--extra"},
      {"--grab", "pictures", "--grab", "links", "--pathname", "/"},
      {"chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/", "--verbose"},
      {"/tmp/org.corvidane.corvbar.json"},
      {"relative.json", "corvbar@corvidane.example.org"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    // The same picture is offered each time, so a run that wrongly grabbed it would leave a file.
    const Run run = Corvbar(args, "<img src=\"a.jpg\">");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: corvbar"), std::string::npos);
  }
  // No case got as far as a hand-off.
  EXPECT_TRUE(HandoffFiles().empty());
}

// Registration writes one manifest per browser, leaves a second run's bytes unchanged, and
// unregistering removes only its own files.
TEST_F(CorvbarHost, RegistrationWritesIdempotentlyAndRemovesExactlyItsFiles) {
  const std::string config = m_home + "/.config/";
  // Chromium and Google Chrome get manifests without an existing folder, and Vivaldi gets one
  // because its folder exists; Brave, which has no folder, gets none.
  fs::create_directories(config + "vivaldi");  // a browser that has been used here
  // Another host's manifest in the same folder, which must survive unregistering.
  const std::string other = config + "chromium/NativeMessagingHosts/org.other.host.json";
  fs::create_directories(fs::path(other).parent_path());
  WriteFile(other, "{}");

  const std::vector<std::string> written = {
      config + "chromium/NativeMessagingHosts/org.corvidane.corvbar.json",
      config + "google-chrome/NativeMessagingHosts/org.corvidane.corvbar.json",
      config + "vivaldi/NativeMessagingHosts/org.corvidane.corvbar.json",
      m_home + "/.mozilla/native-messaging-hosts/org.corvidane.corvbar.json",
  };
  const Run first = Corvbar({"--register"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  for (const std::string& file : written) {
    SCOPED_TRACE(file);
    EXPECT_NE(first.out.find("registered in " + file), std::string::npos);
    const json manifest = json::parse(ReadFile(file));
    EXPECT_EQ(manifest["name"], "org.corvidane.corvbar");
    EXPECT_EQ(manifest["path"], m_programDir + "corvbar");
    EXPECT_EQ(manifest["type"], "stdio");
    // The Firefox manifest names allowed add-on ids, while the Chromium-family manifests name
    // allowed origins.
    if (file.find(".mozilla") != std::string::npos)
      EXPECT_EQ(manifest["allowed_extensions"], json::array({"corvbar@corvidane.example.org"}));
    else
      EXPECT_EQ(manifest["allowed_origins"], json::array({"chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/"}));
  }
  EXPECT_FALSE(fs::exists(config + "BraveSoftware")) << "no folder for a browser never used here";
  // Registering also sets ShowIEPlugin=1 in the program folder's Conf.ini.
  EXPECT_NE(ReadFile(m_programDir + "Conf.ini").find("ShowIEPlugin=1"), std::string::npos);

  const std::string before = ReadFile(written[0]);
  const Run again = Corvbar({"--register"});
  EXPECT_EQ(again.exitCode, 0);
  // A second --register reports the file as already registered and leaves its bytes unchanged.
  EXPECT_NE(again.out.find("already registered in " + written[0]), std::string::npos);
  EXPECT_EQ(ReadFile(written[0]), before);

  const Run removed = Corvbar({"--unregister"});
  EXPECT_EQ(removed.exitCode, 0);
  for (const std::string& file : written) {
    EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_NE(removed.out.find("removed " + file), std::string::npos);
  }
  // Only corvbar's own manifests were removed.
  EXPECT_TRUE(fs::exists(other));

  // With nothing left, unregistering still exits with 0 and prints one fixed sentence.
  const Run removedAgain = Corvbar({"--unregister"});
  EXPECT_EQ(removedAgain.exitCode, 0);
  EXPECT_EQ(removedAgain.out, "Not registered with any browser: nothing to remove\n");
}

// Registering sets ShowIEPlugin=1. The first start answers with the manual's address and clears
// the flag to 0, so the second start, in Firefox's argument form, gets no manual.
TEST_F(CorvbarHost, ShowFlagOpensTheManualOnce) {
  ASSERT_EQ(Corvbar({"--register"}).exitCode, 0);
  const std::string start = Framed(R"({"command":"start"})");
  const std::vector<json> first = Replies(Corvbar(kChromium, start).out);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["result"], "ok");
  // The manual is Corvidane.html in the program folder, opened at its browser section.
  EXPECT_EQ(first[0]["manual"], "file://" + m_programDir + "Corvidane.html#browser");
  // Firefox starts the host with the manifest's path and the add-on's id.
  const std::vector<json> second = Replies(
      Corvbar({QString::fromStdString(m_home + "/.mozilla/native-messaging-hosts/org.corvidane.corvbar.json"),
               "corvbar@corvidane.example.org"},
              start)
          .out);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], json({{"result", "ok"}}));
  EXPECT_NE(ReadFile(m_programDir + "Conf.ini").find("ShowIEPlugin=0"), std::string::npos);
}

// Six messages go in one run; each error is answered and the loop moves on to the next message, so
// the run still exits with 0.
TEST_F(CorvbarHost, NativeMessagesAreAnsweredOneByOne) {
  // The é is sent as raw UTF-8 bytes, and the file must hold the same bytes.
  const json grab = {{"command", "grab"}, {"kind", "pictures"}, {"html", "<img src=\"/p/\xC3\xA9.jpg\">"},
                     {"hostname", "h.example"}, {"pathname", "/d/p.htm"}};
  // The messages are: text that is not JSON, an array, a grab without its HTML and location, an
  // unknown command, a valid grab, and a links grab with empty HTML.
  const Run run = Corvbar(kChromium, Framed("{not json") + Framed(R"([1,2])") +
                                          Framed(R"({"command":"grab","kind":"pictures"})") +
                                          Framed(R"({"command":"dance"})") + Framed(grab.dump()) +
                                          Framed(R"({"command":"grab","kind":"links","html":"","hostname":"h","pathname":"/"})"));
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<json> replies = Replies(run.out);
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0], json({{"result", "error"}, {"error", "malformed message: not JSON"}}));
  EXPECT_EQ(replies[1], json({{"result", "error"}, {"error", "malformed message: not an object of at most 32 strings"}}));
  EXPECT_EQ(replies[2]["result"], "error");
  EXPECT_EQ(replies[3], json({{"result", "error"}, {"error", "unknown command: dance"}}));
  ASSERT_EQ(replies[4]["result"], "ok");
  EXPECT_EQ(ReadFile(replies[4]["path"]), "http://h.example/p/\xC3\xA9.jpg\r\n");
  EXPECT_EQ(replies[5], json({{"result", "notFound"}}));
  // The script ran once, for the single grab that found addresses.
  EXPECT_EQ(StartedWith(), replies[4]["path"].get<std::string>() + "\n");
}

// With protocol https: and port 8443, both the root-relative and the relative address get the
// scheme and the port.
TEST_F(CorvbarHost, SecurePageGivesSecureAddressesOnItsPort) {
  const json grab = {{"command", "grab"}, {"kind", "pictures"}, {"html", "<img src=\"/p/a.jpg\"><img src=\"b.jpg\">"},
                     {"hostname", "h.example"}, {"pathname", "/d/p.htm"}, {"protocol", "https:"}, {"port", "8443"}};
  const Run run = Corvbar(kChromium, Framed(grab.dump()));
  const std::vector<json> replies = Replies(run.out);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0]["result"], "ok");
  EXPECT_EQ(ReadFile(replies[0]["path"]), "https://h.example:8443/p/a.jpg\r\nhttps://h.example:8443/d/b.jpg\r\n");
}

TEST_F(CorvbarHost, BrokenFramesAreRefusedWithoutAHandoff) {
  // A length over 64 MiB is refused before its body is read, with a reply of
  // its own; a stream that ends inside a length or a body gets an error;
  // neither writes a file.
  uint32_t tooLarge = 64u * 1024 * 1024 + 1;
  const std::vector<std::tuple<const char*, std::string, json>> cases = {
      {"oversized", std::string(reinterpret_cast<const char*>(&tooLarge), 4) + "{}",
       {{"result", "tooLarge"}, {"limit", 64u * 1024 * 1024}}},
      {"cut inside the body", Framed(R"({"command":"start"})").substr(0, 10),
       {{"result", "error"}, {"error", "message cut short"}}},
      {"cut inside the length", std::string("\x05\x00", 2), {{"result", "error"}, {"error", "message cut short"}}},
  };
  for (const auto& [name, input, reply] : cases) {
    SCOPED_TRACE(name);
    const Run run = Corvbar(kChromium, input);
    // Each broken frame ends the run with exit code 1 after exactly one reply.
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<json> replies = Replies(run.out);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], reply);
  }
  EXPECT_TRUE(HandoffFiles().empty());
}

TEST_F(CorvbarHost, AMessageOfSixtyFourMebibytesIsRead) {
  // Filled up by a member the host does not read, so that only the reading is measured by the size.
  json full = {{"command", "grab"}, {"kind", "pictures"}, {"html", "<img src=\"big.jpg\">"}, {"hostname", "h"},
               {"pathname", "/"}, {"filler", ""}};
  // Measured with the filler empty, so that the spaces added next bring the dump to exactly 64
  // MiB; a space is not escaped, so each one adds one byte.
  const size_t room = 64u * 1024 * 1024 - full.dump().size();
  full["filler"] = std::string(room, ' ');
  ASSERT_EQ(full.dump().size(), 64u * 1024 * 1024);
  const std::vector<json> replies = Replies(Corvbar(kChromium, Framed(full.dump())).out);
  ASSERT_EQ(replies.size(), 1u);
  // A message of exactly the limit is accepted, so the limit includes its own size.
  EXPECT_EQ(replies[0]["result"], "ok");
}

TEST_F(CorvbarHost, OnlyFlatRequestsAreReadAndTheNextMessageServed) {
  // A request is one object of at most 32 string members, as the extension
  // sends it. Anything else is refused as soon as it shows, however long the
  // message: brackets by the mebibyte cost neither time nor memory.
  std::string flat = "[";
  // Adds "[]," while three more bytes still fit below 64 MiB; starting from one byte, n rounds
  // give 1 + 3n bytes, so the array stays under the limit.
  for (size_t i = 0; flat.size() + 3 < 64u * 1024 * 1024; ++i) flat += "[],";
  // The last comma becomes the closing bracket, which keeps the text valid JSON.
  flat.back() = ']';
  std::string members = R"({"command":"start")";
  // "command" plus m1 to m31 make 32 members.
  for (int i = 1; i < 32; ++i) members += ",\"m" + std::to_string(i) + "\":\"\"";
  // One member more makes 33, one over the limit.
  const std::string tooMany = members + R"(,"m32":""})";
  const std::string thirtyTwo = members + "}";
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"brackets only", std::string(16u * 1024 * 1024, '[')},
      {"sixty-four mebibytes of empty arrays", flat},
      {"a member nested deep", "{\"command\":\"start\",\"x\":" + std::string(16u * 1024 * 1024, '[')},
      {"a member holding an array", R"({"command":"start","x":[]})"},
      {"a member holding an object", R"({"command":"start","x":{}})"},
      {"a member holding a number", R"({"command":"start","x":1})"},
      {"thirty-three members", tooMany},
  };
  std::string input;
  // All the refused messages and then the valid one go in a single run, so every refusal must
  // leave the stream at the next frame.
  for (const auto& [name, message] : refused) input += Framed(message);
  input += Framed(thirtyTwo);
  const Run run = Corvbar(kChromium, input);
  const std::vector<json> replies = Replies(run.out);
  ASSERT_EQ(replies.size(), refused.size() + 1);
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(replies[i], json({{"result", "error"}, {"error", "malformed message: not an object of at most 32 strings"}}))
        << refused[i].first;
  // The 32-member start is served, proving that the reader recovered after each refusal.
  EXPECT_EQ(replies.back(), json({{"result", "ok"}}));
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(CorvbarHost, AGrabHandsOverAtMostAHundredThousandAddresses) {
  // Distinct pictures by the hundred thousand: that many go over; one more,
  // and the grab is refused whole with its own reply, nothing written or started.
  const auto selection = [](size_t pictures) {
    // Builds n img tags with the distinct addresses 0.jpg to n-1.jpg.
    std::string html;
    for (size_t i = 0; i < pictures; ++i) html += "<img src=\"" + std::to_string(i) + ".jpg\">";
    return html;
  };
  const auto grab = [&](size_t pictures) {
    return json({{"command", "grab"}, {"kind", "pictures"}, {"html", selection(pictures)}, {"hostname", "h"},
                 {"pathname", "/"}})
        .dump();
  };
  const std::vector<json> refused = Replies(Corvbar(kChromium, Framed(grab(HANDOFF_LINES_MAX + 1))).out);
  ASSERT_EQ(refused.size(), 1u);
  // One address over the limit refuses the whole grab, and the reply names the limit.
  EXPECT_EQ(refused[0], json({{"result", "tooMany"}, {"limit", HANDOFF_LINES_MAX}}));
  EXPECT_TRUE(HandoffFiles().empty());
  EXPECT_FALSE(fs::exists(m_programDir + "started.txt"));

  // The same addresses twice over are still a hundred thousand.
  const std::string twice = selection(HANDOFF_LINES_MAX) + selection(HANDOFF_LINES_MAX);
  const std::vector<json> taken = Replies(Corvbar(kChromium, Framed(json({{"command", "grab"}, {"kind", "pictures"},
                                                                           {"html", twice}, {"hostname", "h"},
                                                                           {"pathname", "/"}})
                                                                         .dump()))
                                              .out);
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_EQ(taken[0]["result"], "ok");
  const HandoffList list = ReadHandoffFile(taken[0]["path"]);
  ASSERT_EQ(list.lines.size(), HANDOFF_LINES_MAX);
  // The last line is the highest number, so the order of the selection is kept.
  EXPECT_EQ(list.lines.back(), "http://h/" + std::to_string(HANDOFF_LINES_MAX - 1) + ".jpg");

  // From a terminal the same refusal is told in words.
  const Run terminal = Corvbar({"--grab", "pictures", "--hostname", "h", "--pathname", "/"}, selection(HANDOFF_LINES_MAX + 1));
  EXPECT_EQ(terminal.exitCode, 1);
  // The text names 100000, so this check holds only while HANDOFF_LINES_MAX is that number.
  EXPECT_EQ(terminal.err, "corvbar: the selection holds more than 100000 addresses; nothing was handed over\n");
}

TEST_F(CorvbarHost, PicturesCarryThePageTheyWereGrabbedFrom) {
  // The page goes beside the list, not into it: the list's lines stay the
  // addresses alone. A browser names a page to servers without its fragment.
  const std::string page = "https://gallery.example:8443/show/p.htm?set=2";
  struct Case {
    const char* what;
    // Members merged into the request by update; an empty object adds nothing.
    json extra;            // members added to the request
    std::string expected;  // the page each line carries
  };
  const Case cases[] = {
      {"the page's whole address", {{"page", page + "#photo"}}, page},
      {"an extension that sends no page", json::object(), ""},
      {"a page that is no web address", {{"page", "about:blank"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json grab = {{"command", "grab"}, {"kind", "links"}, {"html", "<a href=\"big/1.png\">1</a><a href=\"2.html\">2</a>"},
                 {"hostname", "gallery.example"}, {"pathname", "/show/p.htm"}, {"protocol", "https:"}, {"port", "8443"}};
    grab.update(c.extra);
    const std::vector<json> replies = Replies(Corvbar(kChromium, Framed(grab.dump())).out);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0]["result"], "ok");
    const std::string path = replies[0]["path"];
    // The list's lines hold only the resolved addresses, whatever the page.
    EXPECT_EQ(ReadFile(path), "https://gallery.example:8443/show/big/1.png\r\nhttps://gallery.example:8443/show/2.html\r\n");
    const HandoffList list = ReadHandoffFile(path);
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.PageOf(0), c.expected);
    EXPECT_EQ(list.PageOf(1), c.expected);
    // The written file is not among the names that HandoffFiles looks for.
    EXPECT_TRUE(HandoffFiles().empty());
    // Clears the script's record between cases.
    fs::remove(m_programDir + "started.txt");
  }
}

}  // namespace
