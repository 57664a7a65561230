/*
 * These tests check how the settings load, reset and write their globals, and how the keyword
 * lists are read and saved. Each test starts with a TempProgramDir, which gives it a program
 * folder of its own where Conf.ini, IncludeKey.ini and ExcludeKey.ini are written and read. The
 * tests state the file rules by example: leading digits are read as numbers, lookup ignores case,
 * and a write keeps every line it does not touch. They also state the order of saves: the include
 * file is written first, and the exclude file only after it succeeds. The last test uses a full
 * file system to check that a failed write keeps the old file and is reported.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include <string>
#include <vector>

#include "platform/ProgramDir.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"

// gtest prints KeywordEntry values with this in failure messages, as the flag and keyword, e.g.
// "1|cat".
static void PrintTo(const KeywordEntry& e, std::ostream* os) { *os << (e.active ? "1|" : "0|") << e.keyword; }

namespace {

using Keys = std::vector<std::string>;

// With no Conf.ini, every output folder is the program folder. ResetSettings alone leaves them
// "/", so the folder default is set by loading.
TEST(Settings, DefaultsWithoutConfIni) {
  TempProgramDir dir;
  EXPECT_EQ(g_nMinSize, 0u);
  EXPECT_EQ(g_nMaxSize, 5000u);
  EXPECT_EQ(g_bShowWin, 1);
  EXPECT_EQ(g_bFullShow, 0);
  EXPECT_EQ(g_bMinClicX, 0);
  EXPECT_EQ(g_bMinStart, 0);
  EXPECT_EQ(g_bFollowRedirects, 1);
  EXPECT_EQ(g_bModernPictures, 1);
  EXPECT_EQ(g_bLinkedPictures, 1);
  EXPECT_EQ(g_bFolderPerPage, 0);
  EXPECT_EQ(g_bSkipDownloaded, 1);
  for (uint32_t limit : {g_nMinWidth, g_nMinHeight, g_nMaxWidth, g_nMaxHeight}) EXPECT_EQ(limit, 0u);
  for (const std::string& folder : g_strOutputDir) EXPECT_EQ(folder, dir.path());
  EXPECT_TRUE(g_IncludeKeys.empty());
  EXPECT_TRUE(g_ExcludeKeys.empty());
}

// Every changed global goes back to its start value, and ResetSettings reads no file. The output
// folders become "/", not the program folder.
TEST(Settings, ResetGivesTheStartValues) {
  TempProgramDir dir;
  g_nMaxSize = 1;
  g_bShowWin = 0;
  g_bMinStart = 1;
  g_bFollowRedirects = 0;
  g_bModernPictures = 0;
  g_bLinkedPictures = 0;
  g_bFolderPerPage = 1;
  g_bSkipDownloaded = 0;
  g_nMinWidth = g_nMaxHeight = 7;
  g_strOutputDir[3] = "/tmp/x/";
  g_IncludeKeys = {"a"};
  ResetSettings();
  EXPECT_EQ(g_bSkipDownloaded, 1);
  EXPECT_EQ(g_nMinWidth, 0u);
  EXPECT_EQ(g_nMaxHeight, 0u);
  EXPECT_EQ(g_nMaxSize, 5000u);
  EXPECT_EQ(g_bShowWin, 1);
  EXPECT_EQ(g_bMinStart, 0);
  EXPECT_EQ(g_bFollowRedirects, 1);
  EXPECT_EQ(g_bModernPictures, 1);
  EXPECT_EQ(g_bLinkedPictures, 1);
  EXPECT_EQ(g_bFolderPerPage, 0);
  for (const std::string& folder : g_strOutputDir) EXPECT_EQ(folder, "/");
  EXPECT_TRUE(g_IncludeKeys.empty());
}

// A trailing slash is added only when it is missing. A named program folder also becomes the
// default output folder, while the no-argument form falls back to ProgramDirectory() and
// DefaultOutputDirectory().
TEST(Settings, ProgramDirEndsInASlash) {
  TempProgramDir dir;
  SetProgramDir("/some/where");
  EXPECT_EQ(g_strProgramDir, "/some/where/");
  SetProgramDir("/some/where/");
  EXPECT_EQ(g_strProgramDir, "/some/where/");
  EXPECT_EQ(DefaultOutputDir(), "/some/where/") << "a program directory named by the user";
  SetProgramDir();
  EXPECT_EQ(g_strProgramDir, ProgramDirectory());
  EXPECT_EQ(DefaultOutputDir(), DefaultOutputDirectory());
  EXPECT_EQ(g_strProgramDir.back(), '/');
}

// Section and key names match without regard to case, and spaces around '=' are allowed. CRLF and
// LF lines mix freely. A number is read from its leading digits, and a value with none reads as 0.
TEST(Settings, LoadReadsEveryKeyByTheProfileRules) {
  TempProgramDir dir;
  // The folder is 300 characters long, so the load must shorten it to its first 259.
  const std::string longFolder = "/" + std::string(299, 'f');
  dir.Write("Conf.ini",
            "[DOWNLOAD]\r\n"
            "MaxSize = 12abc\r\n"
            "minsize=abc\r\n"
            "showwin=0\r\n"
            "outputdir1=/pics/a/\r\n"
            "OutputDir3 = " + longFolder + "\r\n"
            "[showPIC]\n"
            "fullshow=2\n"
            "[general]\n"
            "MINSTART=1\n"
            "MinClicX=0x1\n"
            "[settings]\n"
            "followredirects = 0\n"
            "MODERNPICTURES=0\n"
            "folderperpage=1\n"
            "skipdownloaded=0\n"
            "MinWidth=200\n"
            "minheight=150px\n"
            "MaxWidth=x\n"
            "MaxHeight=4000\n"
            "linkedpictures=0\n");
  LoadSettings();
  // "12abc" reads as 12.
  EXPECT_EQ(g_nMaxSize, 12u);
  EXPECT_EQ(g_nMinSize, 0u);
  EXPECT_EQ(g_bShowWin, 0);
  EXPECT_EQ(g_bFullShow, 1);  // any non-zero number is on, and kept as 1
  EXPECT_EQ(g_bMinStart, 1);
  EXPECT_EQ(g_bMinClicX, 0);  // "0x1" reads as its leading digit 0
  EXPECT_EQ(g_bFollowRedirects, 0);
  EXPECT_EQ(g_bModernPictures, 0);
  EXPECT_EQ(g_bFolderPerPage, 1);
  EXPECT_EQ(g_bSkipDownloaded, 0);
  EXPECT_EQ(g_nMinWidth, 200u);
  // "150px" reads as 150, and "MaxWidth=x" gives 0.
  EXPECT_EQ(g_nMinHeight, 150u);
  EXPECT_EQ(g_nMaxWidth, 0u);
  EXPECT_EQ(g_nMaxHeight, 4000u);
  EXPECT_EQ(g_bLinkedPictures, 0);
  // OutputDirN is numbered from 1: OutputDir1 fills slot 0 and OutputDir3 fills slot 2.
  EXPECT_EQ(g_strOutputDir[0], "/pics/a/");
  // Slots the file does not name keep the program folder.
  EXPECT_EQ(g_strOutputDir[1], dir.path());
  EXPECT_EQ(g_strOutputDir[2], longFolder.substr(0, 259));
  EXPECT_EQ(g_strOutputDir[3], dir.path());
  EXPECT_EQ(g_strOutputDir[4], dir.path());
}

// An existing key is rewritten in place as key=value, keeping the file's spelling ("MAXSIZE") and
// dropping spaces and indentation. A new key goes after the section's last key, before its blank
// line. A new section is appended after a blank line, with the caller's spelling and CRLF ends.
// Untouched lines keep their own line ends, LF included.
TEST(Settings, WritingAKeyKeepsEveryOtherLine) {
  TempProgramDir dir;
  dir.Write("Conf.ini",
            "; Corvidane\r\n"
            "[download]\r\n"
            "MAXSIZE =  300\r\n"
            "  OutputDir1=/old/\r\n"
            "\r\n"
            "[Other]\n"
            "x = y\n"
            "[General]\r\n"
            "MinStart=2\r\n");
  LoadSettings();
  // MinStart=2 is on, and it is stored as 1, so the write below puts back "MinStart=1".
  EXPECT_EQ(g_bMinStart, 1);

  g_nMaxSize = 6000;
  WriteSetting("Download", "maxsize", g_nMaxSize);
  WriteSetting("Download", "minsize", 10u);
  WriteSetting("Download", "OutputDir1", "/new pictures/");
  WriteSetting("General", "MinStart", static_cast<uint32_t>(g_bMinStart));
  WriteSetting("Showpic", "FullShow", 0u);
  EXPECT_EQ(dir.Read("Conf.ini"),
            "; Corvidane\r\n"
            "[download]\r\n"
            "MAXSIZE=6000\r\n"
            "OutputDir1=/new pictures/\r\n"
            "minsize=10\r\n"
            "\r\n"
            "[Other]\n"
            "x = y\n"
            "[General]\r\n"
            "MinStart=1\r\n"
            "\r\n"
            "[Showpic]\r\n"
            "FullShow=0\r\n");

  // Resetting before the load makes sure the values come from the written file and not from the
  // globals.
  ResetSettings();
  LoadSettings();
  EXPECT_EQ(g_nMaxSize, 6000u);
  EXPECT_EQ(g_nMinSize, 10u);
  EXPECT_EQ(g_strOutputDir[0], "/new pictures/");
}

// When Conf.ini is absent, the write creates it with just the section and the key, in CRLF lines
// and with no blank line first.
TEST(Settings, WriteSettingCreatesConfIni) {
  TempProgramDir dir;
  WriteSetting("General", "MinClicX", 1u);
  EXPECT_EQ(dir.Read("Conf.ini"), "[General]\r\nMinClicX=1\r\n");
  LoadSettings();
  EXPECT_EQ(g_bMinClicX, 1);
}

// A line's flag is the text before its first tab, and only "1" is active. Everything after that
// tab is the keyword. Lines with no tab, blank lines included, are skipped.
TEST(Keywords, ReadingFollowsTheLineRules) {
  TempProgramDir dir;
  dir.Write("IncludeKey.ini",
            "1\tcat\r\n"
            "1\tbig\tcat\r\n"      // the keyword keeps its tab
            "0\tdog\n"             // bare LF
            "yes\tbird\r\n"        // only exactly "1" is active
            "11\tfish\r\n"
            "no tab here\r\n"      // skipped
            "\r\n"
            "1\t\r\n"              // an empty keyword is still an entry
            "1\tlast");            // no line end
  std::vector<KeywordEntry> entries;
  ASSERT_TRUE(ReadKeywordEntries("IncludeKey.ini", entries));
  const std::vector<KeywordEntry> expected = {{"cat", true},   {"big\tcat", true}, {"dog", false}, {"bird", false},
                                              {"fish", false}, {"", true},         {"last", true}};
  EXPECT_EQ(entries, expected);

  // The global list keeps only the active keywords, in file order, and the empty one counts.
  LoadKeywordLists();
  EXPECT_EQ(g_IncludeKeys, (Keys{"cat", "big\tcat", "", "last"}));

  // A missing file returns false and also empties entries, which held seven entries here.
  EXPECT_FALSE(ReadKeywordEntries("Missing.ini", entries));
  EXPECT_TRUE(entries.empty());
}

// A missing include file leaves g_IncludeKeys as it was, while ExcludeKey.ini still replaces
// g_ExcludeKeys.
TEST(Keywords, MissingIncludeFileKeepsItsListAndStillReadsExclude) {
  TempProgramDir dir;
  g_IncludeKeys = {"kept"};
  g_ExcludeKeys = {"replaced"};
  dir.Write("ExcludeKey.ini", "1\tthumb\r\n0\tnot\r\n1\ticon\n");
  LoadKeywordLists();
  EXPECT_EQ(g_IncludeKeys, Keys{"kept"});
  EXPECT_EQ(g_ExcludeKeys, (Keys{"thumb", "icon"}));

  // ReadKeywordEntries returns inactive lines too: three entries, against two keywords in the
  // list.
  std::vector<KeywordEntry> entries;
  EXPECT_FALSE(ReadKeywordEntries("IncludeKey.ini", entries));
  ASSERT_TRUE(ReadKeywordEntries("ExcludeKey.ini", entries));
  EXPECT_EQ(entries.size(), 3u);
}

// A save rewrites the whole file, so the old entry and the line with no tab are gone. Inactive
// entries are written with flag 0 but left out of the lists.
TEST(Keywords, SaveWritesCrLfLinesAndRebuildsTheLists) {
  TempProgramDir dir;
  dir.Write("IncludeKey.ini", "1\told\r\nno tab\r\n");
  SaveKeywordLists({{"jpg", true}, {"big\tcat", false}, {"gif", true}}, {{"thumb", true}});
  EXPECT_EQ(dir.Read("IncludeKey.ini"), "1\tjpg\r\n0\tbig\tcat\r\n1\tgif\r\n");
  EXPECT_EQ(dir.Read("ExcludeKey.ini"), "1\tthumb\r\n");
  EXPECT_EQ(g_IncludeKeys, (Keys{"jpg", "gif"}));
  EXPECT_EQ(g_ExcludeKeys, Keys{"thumb"});

  // An empty list leaves a file without lines that reads back empty.
  SaveKeywordLists({}, {{"thumb", true}});
  EXPECT_EQ(dir.Read("IncludeKey.ini"), "");
  EXPECT_TRUE(g_IncludeKeys.empty());
  // An empty file clears the list when it is loaded, unlike a missing file, which keeps the list.
  g_IncludeKeys = {"stale"};
  LoadKeywordLists();
  EXPECT_TRUE(g_IncludeKeys.empty());
  EXPECT_EQ(g_ExcludeKeys, Keys{"thumb"});
}

// Saves run in order, include first. A failure stops the save there, and the list whose file
// failed keeps its old contents.
TEST(Keywords, SaveStopsWhereAFileCannotBeWritten) {
  TempProgramDir dir;
  g_IncludeKeys = {"inc"};
  g_ExcludeKeys = {"exc"};

  // A folder where the include file should be: nothing is written, no list changes.
  ASSERT_EQ(mkdir(dir.File("IncludeKey.ini").c_str(), 0755), 0);
  SaveKeywordLists({{"a", true}}, {{"b", true}});
  EXPECT_EQ(g_IncludeKeys, Keys{"inc"});
  EXPECT_EQ(g_ExcludeKeys, Keys{"exc"});
  struct stat st {};
  // stat fails because the exclude file was never created: the save gave up after the include
  // file.
  EXPECT_NE(stat(dir.File("ExcludeKey.ini").c_str(), &st), 0);
  ASSERT_EQ(rmdir(dir.File("IncludeKey.ini").c_str()), 0);

  // Only the exclude file fails: the include file and list are already new.
  ASSERT_EQ(mkdir(dir.File("ExcludeKey.ini").c_str(), 0755), 0);
  SaveKeywordLists({{"a", true}}, {{"b", true}});
  EXPECT_EQ(dir.Read("IncludeKey.ini"), "1\ta\r\n");
  EXPECT_EQ(g_IncludeKeys, Keys{"a"});
  EXPECT_EQ(g_ExcludeKeys, Keys{"exc"});
}

// A keyword file the disk cannot take keeps what it held, its list stays, and
// whoever set the failure handler hears of it with the file and the reason.
TEST(Keywords, AFileTheDiskCannotTakeIsKeptAndReported) {
  // The file system is 64 KiB, small enough to fill.
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  TempProgramDir dir;
  // Pointing the program folder at the small file system makes the keyword files and Conf.ini land
  // there.
  SetProgramDir(fs.Path());
  // The keyword file is written before the disk fills, so there is an older file to keep.
  SaveKeywordLists({{"old", true}}, {});
  ASSERT_TRUE(fs.Fill());
  std::vector<std::pair<std::string, int>> reported;
  SetSettingsFailureHandler([&](const std::string& path, int error) { reported.emplace_back(path, error); });
  // An 8000-character keyword and an 8000-character value cannot fit on the full disk.
  SaveKeywordLists({{std::string(8000, 'k'), true}}, {});
  WriteSetting("General", "MinStart", std::string(8000, '1'));
  // The handler is cleared so that later calls do not reach a lambda holding this test's locals.
  SetSettingsFailureHandler({});

  EXPECT_EQ(g_IncludeKeys, Keys{"old"});
  std::vector<KeywordEntry> entries;
  ASSERT_TRUE(ReadKeywordEntries("IncludeKey.ini", entries));
  EXPECT_EQ(entries, (std::vector<KeywordEntry>{{"old", true}}));
  // Each failed write is reported once, in call order, with the file's full path and ENOSPC.
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, int>>{{fs.File("IncludeKey.ini"), ENOSPC},
                                                                {fs.File("Conf.ini"), ENOSPC}}));
}

}  // namespace
