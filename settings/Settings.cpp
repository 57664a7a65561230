/*
 * Holds the program's settings as globals, which start at defaults and are then filled from
 * Conf.ini by LoadSettings and from the two keyword files by LoadKeywordLists. SetProgramDir must
 * run first, because every file path and the default output folder come from g_strProgramDir.
 * Changes go back one key at a time through WriteSetting, or as a whole keyword file through
 * SaveKeywordLists. A write that fails is passed, with its path and errno, to the handler that
 * SetSettingsFailureHandler installs.
 */
#include "settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "core/PictureTask.h"
#include "net/UserAgent.h"
#include "platform/FileBytes.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

std::string g_strProgramDir;
uint32_t g_nMaxSize = 5000;
uint32_t g_nMinSize = 0;
int g_bShowWin = 1;
std::array<std::string, 5> g_strOutputDir = {"/", "/", "/", "/", "/"};
int g_bFullShow = 0;
int g_bMinClicX = 0;
int g_bMinStart = 0;
int g_bFollowRedirects = 1;
int g_bModernPictures = 1;
std::string g_strUserAgent;
int g_bLinkedPictures = 1;
int g_bFolderPerPage = 0;
int g_bSkipDownloaded = 1;
uint32_t g_nMinWidth = 0;
uint32_t g_nMinHeight = 0;
uint32_t g_nMaxWidth = 0;
uint32_t g_nMaxHeight = 0;
int g_nServerConnections = SERVER_CONNECTIONS_DEFAULT;
int g_nServerDelayMs = 0;
std::vector<std::string> g_IncludeKeys;
std::vector<std::string> g_ExcludeKeys;

namespace {

constexpr const char* kConfFile = "Conf.ini";
constexpr const char* kIncludeFile = "IncludeKey.ini";
constexpr const char* kExcludeFile = "ExcludeKey.ini";

// The output folder Conf.ini falls back on. For an installed copy it takes
// asking the desktop for the pictures folder (a shell and a script), so it is
// worked out only when first needed: once every output folder is saved, never.
std::optional<std::string> s_defaultOutputDir;

std::string ConfPath() { return g_strProgramDir + kConfFile; }

// A function-local static, so the handler exists on first use whatever order the globals start up
// in. An empty handler means failures go unheard.
SettingsFailureHandler& FailureHandler() {
  static SettingsFailureHandler s_handler;
  return s_handler;
}

void ReportNotWritten(const std::string& path) {
  // errno is read first, before any later call can overwrite it.
  const int error = errno;
  if (FailureHandler()) FailureHandler()(path, error);
}

// Rebuilds a keyword list from a file; the list stays as it was when the file cannot be opened.
void LoadActiveKeywords(const char* fileName, std::vector<std::string>& keys) {
  std::vector<KeywordEntry> entries;
  if (ReadKeywordEntries(fileName, entries)) keys = ActiveKeywords(entries);
}

// Writes a keyword file from the editor's entries and rebuilds its list. When
// the file cannot be written, neither the file nor the list changes.
bool SaveKeywordFile(const char* fileName, const std::vector<KeywordEntry>& entries, std::vector<std::string>& keys) {
  std::string bytes;
  for (const KeywordEntry& entry : entries) {
    // Each entry becomes one line: the flag, a tab, the keyword, then CR LF, which is the form
    // ReadKeywordEntries reads back. For example, an active entry "banner" becomes 1, a tab,
    // banner and CR LF.
    bytes += entry.active ? "1\t" : "0\t";
    bytes += entry.keyword;
    bytes += "\r\n";
  }
  if (!WriteFileAtomically(g_strProgramDir + fileName, bytes)) {
    ReportNotWritten(g_strProgramDir + fileName);
    return false;
  }
  // The list is rebuilt only after the write has succeeded, so the list in memory matches what the
  // file holds.
  keys = ActiveKeywords(entries);
  return true;
}

}  // namespace

int BoundServerConnections(int64_t connections) {
  // Clamped in 64 bits before narrowing, so a huge file value cannot wrap. For example, 0 or a
  // negative number becomes 1, and 25 becomes SERVER_CONNECTIONS_DEFAULT, which is 10.
  return static_cast<int>(std::clamp<int64_t>(connections, 1, SERVER_CONNECTIONS_DEFAULT));
}

int BoundServerDelayMs(int64_t delayMs) { return static_cast<int>(std::clamp<int64_t>(delayMs, 0, SERVER_DELAY_MAX_MS)); }

void ResetSettings() {
  g_nMaxSize = 5000;
  g_nMinSize = 0;
  g_bShowWin = 1;
  g_strOutputDir.fill("/");
  g_bFullShow = 0;
  g_bMinClicX = 0;
  g_bMinStart = 0;
  g_bFollowRedirects = 1;
  g_bModernPictures = 1;
  g_strUserAgent.clear();
  g_bLinkedPictures = 1;
  g_bFolderPerPage = 0;
  g_bSkipDownloaded = 1;
  g_nMinWidth = g_nMinHeight = g_nMaxWidth = g_nMaxHeight = 0;
  g_nServerConnections = SERVER_CONNECTIONS_DEFAULT;
  g_nServerDelayMs = 0;
  g_IncludeKeys.clear();
  g_ExcludeKeys.clear();
}

void SetProgramDir(const std::string& dir) {
  // An empty dir also drops any default that an earlier named directory left behind, so
  // DefaultOutputDir works it out again.
  if (dir.empty()) {
    g_strProgramDir = ProgramDirectory();
    s_defaultOutputDir.reset();
    return;
  }
  // A program directory named by the user is also where pictures go by default, as in a copy of its own.
  g_strProgramDir = dir;
  if (g_strProgramDir.back() != '/') g_strProgramDir += '/';
  s_defaultOutputDir = g_strProgramDir;
}

const std::string& DefaultOutputDir() {
  // Worked out once and cached. SetProgramDir with a named directory fills the cache beforehand,
  // so in that case DefaultOutputDirectory is never asked.
  if (!s_defaultOutputDir) s_defaultOutputDir = DefaultOutputDirectory();
  return *s_defaultOutputDir;
}

void LoadSettings() {
  const ProfileFile conf = ProfileFile::Load(ConfPath());
  g_nMaxSize = conf.GetInt("Download", "maxsize", 5000);
  g_nMinSize = conf.GetInt("Download", "minsize", 0);
  // Flags are folded to 0 or 1, so any nonzero number in the file counts as on.
  g_bFullShow = conf.GetInt("Showpic", "FullShow", 0) != 0;
  g_bShowWin = conf.GetInt("Download", "ShowWin", 1) != 0;
  g_bMinStart = conf.GetInt("General", "MinStart", 0) != 0;
  g_bMinClicX = conf.GetInt("General", "MinClicX", 0) != 0;
  g_bFollowRedirects = conf.GetInt("Settings", "FollowRedirects", 1) != 0;
  g_bModernPictures = conf.GetInt("Settings", "ModernPictures", 1) != 0;
  g_strUserAgent = conf.GetString("Settings", "UserAgent", "", USER_AGENT_MAX_BYTES + 1);
  g_bLinkedPictures = conf.GetInt("Settings", "LinkedPictures", 1) != 0;
  g_bFolderPerPage = conf.GetInt("Settings", "FolderPerPage", 0) != 0;
  g_bSkipDownloaded = conf.GetInt("Settings", "SkipDownloaded", 1) != 0;
  g_nMinWidth = conf.GetInt("Settings", "MinWidth", 0);
  g_nMinHeight = conf.GetInt("Settings", "MinHeight", 0);
  g_nMaxWidth = conf.GetInt("Settings", "MaxWidth", 0);
  g_nMaxHeight = conf.GetInt("Settings", "MaxHeight", 0);
  g_nServerConnections = BoundServerConnections(conf.GetInt("Settings", "ServerConnections", SERVER_CONNECTIONS_DEFAULT));
  g_nServerDelayMs = BoundServerDelayMs(conf.GetInt("Settings", "ServerDelayMs", 0));
  for (size_t i = 0; i < g_strOutputDir.size(); ++i) {
    const std::string key = "OutputDir" + std::to_string(i + 1);
    // When Conf.ini has the key, even with an empty value, the fallback is empty.
    // DefaultOutputDir, which may have to ask the desktop, is therefore worked out only for keys
    // the file lacks.
    const std::string_view fallback = conf.Find("Download", key) ? std::string_view() : DefaultOutputDir();
    g_strOutputDir[i] = conf.GetString("Download", key, fallback, PATH_BUFFER_SIZE);
  }
  LoadKeywordLists();
}

void LoadKeywordLists() {
  // Each file stands alone: a missing include file does not keep the exclude list from loading.
  LoadActiveKeywords(kIncludeFile, g_IncludeKeys);
  LoadActiveKeywords(kExcludeFile, g_ExcludeKeys);
}

bool ReadKeywordEntries(const std::string& fileName, std::vector<KeywordEntry>& out) {
  out.clear();
  std::ifstream in(g_strProgramDir + fileName, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // The trailing CR of a CR LF line is stripped before parsing, and a line without a tab is
    // skipped. Only a flag of exactly 1 before the tab marks an entry active, so "on", a tab, then
    // "cat" is read as inactive.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    KeywordEntry entry;
    entry.active = line.compare(0, tab, "1") == 0;
    entry.keyword = line.substr(tab + 1);
    out.push_back(std::move(entry));
  }
  return true;
}

std::vector<std::string> ActiveKeywords(const std::vector<KeywordEntry>& entries) {
  std::vector<std::string> keys;
  for (const KeywordEntry& entry : entries)
    if (entry.active) keys.push_back(entry.keyword);
  return keys;
}

void SaveKeywordLists(const std::vector<KeywordEntry>& include, const std::vector<KeywordEntry>& exclude) {
  // The exclude file is written only when the include file was written. A failure therefore stops
  // at the first file, and only one report is made.
  if (!SaveKeywordFile(kIncludeFile, include, g_IncludeKeys)) return;
  SaveKeywordFile(kExcludeFile, exclude, g_ExcludeKeys);
}

void SetSettingsFailureHandler(SettingsFailureHandler handler) { FailureHandler() = std::move(handler); }

void WriteSetting(const std::string& section, const std::string& key, const std::string& value) {
  // The variable already holds the new value for this run, whatever the file says.
  if (!WriteProfileString(ConfPath(), section, key, value)) ReportNotWritten(ConfPath());
}

void WriteSetting(const std::string& section, const std::string& key, uint32_t value) {
  WriteSetting(section, key, std::to_string(value));
}

const DownloadSettings& ProgramDownloadSettings() {
  static const DownloadSettings settings{g_IncludeKeys, g_ExcludeKeys, g_strOutputDir,
                                         g_nMinSize,   g_nMaxSize,    g_bFollowRedirects,
                                         g_bModernPictures, g_strUserAgent, g_bLinkedPictures, g_bFolderPerPage,
                                         g_bSkipDownloaded, g_nMinWidth, g_nMinHeight, g_nMaxWidth, g_nMaxHeight,
                                         g_nServerConnections, g_nServerDelayMs};
  return settings;
}
