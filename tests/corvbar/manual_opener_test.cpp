// The extension asks the bridge to open a section of the manual with the
// desktop's opener (Firefox opens no file address for an extension). The
// section must reach the browser whichever way xdg-open goes: straight to
// $BROWSER with the address, or, on a machine with Debian's mailcap, through
// run-mailcap and sensible-browser, which hand the browser the bare file.
// The test makes both machines itself: a PATH of its own that holds every
// program of the system but run-mailcap, and, for the mailcap machine, a
// run-mailcap that does what Debian's does for a page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), 0755);
}

std::string Framed(const std::string& json) {
  const uint32_t length = static_cast<uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + json;
}

// What a browser does with what it was given: a file's path or address, and
// any page's "refresh" to a further address. Returns the file and the section
// it ends at, following at most a few pages.
struct Landing {
  std::string file, section;
};
Landing Follow(std::string given) {
  for (int hop = 0; hop < 4; ++hop) {
    const QUrl url = given.rfind("file://", 0) == 0 ? QUrl(QString::fromStdString(given))
                                                     : QUrl::fromLocalFile(QString::fromStdString(given));
    const std::string file = url.toLocalFile().toStdString();
    const std::string page = ReadFile(file);
    std::smatch refresh;
    static const std::regex kRefresh(R"re(<meta http-equiv="refresh" content="0; url=([^"]+)">)re");
    if (!std::regex_search(page, refresh, kRefresh)) return {file, url.fragment().toStdString()};
    given = refresh[1];
  }
  return {};
}

struct Case {
  const char* name;
  bool mailcap;
  const char* request;
  const char* section;  // where the browser must land
};

class ManualOpener : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    const std::string root = m_root.path().toStdString();
    m_programDir = root + "/program/";
    m_opened = root + "/opened";
    for (const char* dir : {"/program", "/home", "/runtime", "/bin", "/xdg"}) fs::create_directories(root + dir);
    chmod((root + "/runtime").c_str(), 0700);
    fs::copy_file(CORVBAR_PATH, m_programDir + "corvbar");
    std::ofstream(m_programDir + "Corvidane.html") << "<h2 id=\"browser\">Browser</h2><h2 id=\"about\">About</h2>\n";

    // Every program of the system, but never the machine's run-mailcap.
    std::set<std::string> seen;
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "run-mailcap" || !seen.insert(name).second) continue;
        fs::create_symlink(entry.path(), root + "/bin/" + name, error);
      }
    }
    if (GetParam().mailcap)
      // Debian's mailcap: a page is viewed with sensible-browser, which runs $BROWSER on the file.
      WriteScript(root + "/bin/run-mailcap",
                  "#!/bin/sh\n[ \"$1\" = --action=view ] || exit 1\nexec \"$BROWSER\" \"$2\"\n");
    // The browser notes what it was given.
    WriteScript(root + "/browser", "#!/bin/sh\nprintf '%s' \"$1\" > '" + m_opened + ".tmp'\nmv '" + m_opened +
                                       ".tmp' '" + m_opened + "'\n");

    m_env.insert("HOME", QString::fromStdString(root + "/home"));
    m_env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/runtime"));
    m_env.insert("PATH", QString::fromStdString(root + "/bin"));
    m_env.insert("BROWSER", QString::fromStdString(root + "/browser"));
    // No desktop: xdg-open takes its generic way, and the machine's choices stay out.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      m_env.insert(name, QString::fromStdString(root + "/xdg"));
    m_env.insert("LANG", "C.UTF-8");
  }

  nlohmann::json Ask(const std::string& request) {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(QString::fromStdString(m_programDir + "corvbar"), {"chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/"});
    EXPECT_TRUE(p.waitForStarted());
    const std::string input = Framed(request);
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    const std::string out = p.readAllStandardOutput().toStdString();
    if (out.size() < 4) return {};
    return nlohmann::json::parse(out.substr(4), nullptr, false);
  }

  // What the browser was given, once it has been started (detached, so it may come late).
  std::string Opened() const {
    for (int i = 0; i < 3000 && !fs::exists(m_opened); ++i) QThread::msleep(10);
    return ReadFile(m_opened);
  }

  QTemporaryDir m_root;
  std::string m_programDir, m_opened;
  QProcessEnvironment m_env;
};

}  // namespace

TEST_P(ManualOpener, TheSectionReachesTheBrowser) {
  const Case& c = GetParam();
  ASSERT_EQ(Ask(c.request), nlohmann::json({{"result", "ok"}}));
  const std::string given = Opened();
  ASSERT_FALSE(given.empty()) << "the browser was not started";
  // Each machine took its own way: the bare file through mailcap, the address otherwise.
  EXPECT_EQ(given.rfind("file://", 0) == 0, !c.mailcap) << given;
  const Landing landing = Follow(given);
  EXPECT_EQ(landing.file, m_programDir + "Corvidane.html") << given;
  EXPECT_EQ(landing.section, c.section) << given;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ManualOpener,
    ::testing::Values(Case{"WithoutMailcap", false, R"({"command":"openManual"})", "browser"},
                      Case{"WithMailcap", true, R"({"command":"openManual"})", "browser"},
                      Case{"AboutWithMailcap", true, R"({"command":"openManual","section":"about"})", "about"},
                      Case{"AboutWithoutMailcap", false, R"({"command":"openManual","section":"about"})", "about"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the manual's own sections: nothing else of the request reaches the opener.
TEST_P(ManualOpener, AnUnknownSectionOpensNothing) {
  for (const char* request : {R"({"command":"openManual","section":"../../etc/passwd"})",
                              R"({"command":"openManual","section":"browser\"><script>"})"}) {
    const nlohmann::json reply = Ask(request);
    EXPECT_EQ(reply["result"], "error") << request;
  }
  QThread::msleep(300);
  EXPECT_FALSE(fs::exists(m_opened));
}
