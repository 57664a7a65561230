#pragma once
// The settings of "Conf.ini" and the keyword lists of "IncludeKey.ini" and
// "ExcludeKey.ini" in the program directory: process-wide values of the
// user-interface thread, read once at start and written key by key when a
// dialog is confirmed.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/DownloadSettings.h"

extern std::string g_strProgramDir;             // ends in "/"
extern uint32_t g_nMaxSize;                     // kilobytes, default 5000
extern uint32_t g_nMinSize;                     // kilobytes, default 0
extern int g_bShowWin;                          // default 1
extern std::array<std::string, 5> g_strOutputDir;  // most recent first; at most 259 characters each
extern int g_bFullShow;
extern int g_bMinClicX;
extern int g_bMinStart;
extern int g_bFollowRedirects;                  // pictures follow redirections; default 1
extern int g_bModernPictures;                   // srcset and lazy loading on pages; default 1
extern std::string g_strUserAgent;              // of pages and pictures; empty: Corvidane's own
extern int g_bLinkedPictures;                   // with it, a thumbnail's linked full-size picture; default 1
extern int g_bFolderPerPage;                    // a folder of its own for each page's pictures; default 0
// [Settings]: pictures already downloaded, and picture dimensions.
extern int g_bSkipDownloaded;                   // "SkipDownloaded": skip what the logs hold; default 1
extern uint32_t g_nMinWidth;                    // "MinWidth", pixels; 0 (the default): no limit
extern uint32_t g_nMinHeight;                   // "MinHeight"
extern uint32_t g_nMaxWidth;                    // "MaxWidth"
extern uint32_t g_nMaxHeight;                   // "MaxHeight"
// The pace per picture server: at most this many pictures at once from one
// server (default 10, no limit beyond the ten workers; at least 1), and this
// pause in milliseconds between the starts of two of its pictures (default 0,
// at most SERVER_DELAY_MAX_MS).
extern int g_nServerConnections;
extern int g_nServerDelayMs;
constexpr int SERVER_CONNECTIONS_DEFAULT = 10;
static_assert(SERVER_CONNECTIONS_DEFAULT == WORKER_COUNT, "the default and the most connections: one per worker");
constexpr int SERVER_DELAY_MAX_MS = 600000;
// The bounds a pace value read from Conf.ini, the Options dialog or the command line is held to.
int BoundServerConnections(int64_t connections);
int BoundServerDelayMs(int64_t delayMs);
extern std::vector<std::string> g_IncludeKeys;  // active include keywords, file order
extern std::vector<std::string> g_ExcludeKeys;  // active exclude keywords, file order

struct KeywordEntry {
  std::string keyword;
  bool active = false;
  bool operator==(const KeywordEntry&) const = default;
};

// The values every run starts with before LoadSettings (output folders "/").
void ResetSettings();
// The program directory of this copy (ProgramDirectory); or dir (made to end
// in "/") when not empty, which is then the default output folder too.
void SetProgramDir(const std::string& dir = {});
// The output folder used where Conf.ini names none: the program directory
// named to SetProgramDir, else DefaultOutputDirectory (the pictures folder +
// "/Corvidane/" for an installed copy), worked out on first use.
const std::string& DefaultOutputDir();
void LoadSettings();
void LoadKeywordLists();
// The entries of a keyword file (a file name in the program directory), inactive ones included.
// False when the file cannot be opened (out is then empty).
bool ReadKeywordEntries(const std::string& fileName, std::vector<KeywordEntry>& out);
// The keywords of the active entries, in their order: what a keyword list holds of its file.
std::vector<std::string> ActiveKeywords(const std::vector<KeywordEntry>& entries);
void SaveKeywordLists(const std::vector<KeywordEntry>& include, const std::vector<KeywordEntry>& exclude);
// A settings file that cannot be written keeps what it held; the failure
// handler, when one is set (the window sets one), hears of it with the file's
// path and the system's error number. Nothing is set by default: the browser
// host and the headless command answer their own callers.
using SettingsFailureHandler = std::function<void(const std::string& path, int error)>;
void SetSettingsFailureHandler(SettingsFailureHandler handler);
void WriteSetting(const std::string& section, const std::string& key, const std::string& value);
void WriteSetting(const std::string& section, const std::string& key, uint32_t value);

// The engine's view of the values above, read live.
const DownloadSettings& ProgramDownloadSettings();

// Start-up of the program's files: the program directory (ProgramDirectory,
// or programDir when given), the Log folder under it (made when missing),
// LoadSettings, then the default output folder when it is the one in use and
// missing (an installed copy's folder in the user's pictures folder).
void SetUpProgramFiles(const std::string& programDir = {});
