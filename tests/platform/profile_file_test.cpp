/*
 * Tests ProfileFile, which reads and edits text made of sections and key=value lines, and
 * WriteProfileString, which applies one such edit to a file on disk. Reading matches section and
 * key without regard to letter case, takes the first match, trims blanks and strips one matching
 * pair of quotes. Set changes or inserts a single line and leaves every other byte as it was, or
 * refuses and changes nothing. Saving must keep the file's mode, leave nothing beside it, lose no
 * key when two processes write at once and keep the old file whole on a full disk.
 */
#include "platform/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <string>

#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"

namespace {

// A file as people leave it: comments, odd spacing, several sections, a key
// before any section and a last line without a line end.
const std::string kPrepared =
    "; written by hand\r\n"
    "stray=1\r\n"
    "[Download]\r\n"
    "  maxsize   =  300  \r\n"
    "# minsize=7\r\n"
    "ShowWin=0\r\n"
    "\r\n"
    "; next section\r\n"
    "[ Showpic ]\r\n"
    "FullShow = 1\r\n"
    "[General]\r\n"
    "MinStart=1";

// The default 777 tells the cases apart: 777 means no key was found, while 0 means a key was found
// whose value starts with no digit. A value too large for 32 bits stops at 4294967295, the largest
// uint32_t.
TEST(ProfileFileRead, IntegersFollowTheProfileRules) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    uint32_t expected;
  };
  // The quoted case gives 15 because the quotes come off before the leading digits are read. The
  // repeated-section case finds maxsize under the second header, since [Download] and [download]
  // name one section.
  const Case cases[] = {
      {"[Download]\r\nmaxsize=12\r\n", "Download", "maxsize", 12},
      {"[DOWNLOAD]\r\nMaxSize=12\r\n", "download", "MAXSIZE", 12},  // names match without regard to case
      {"[Download]\nmaxsize=12abc\n", "Download", "maxsize", 12},   // leading digits only, bare LF
      {"[Download]\nmaxsize=abc\n", "Download", "maxsize", 0},      // no leading digit
      {"[Download]\nmaxsize=-5\n", "Download", "maxsize", 0},       // a sign is not a digit
      {"[Download]\nmaxsize=+5\n", "Download", "maxsize", 0},
      {"[Download]\nmaxsize =\t 42 \t\n", "Download", "maxsize", 42},  // blanks around "=" trimmed
      {"[Download]\nmaxsize=\n", "Download", "maxsize", 777},          // empty value: the default
      {"[Download]\nmaxsize=99999999999\n", "Download", "maxsize", 4294967295u},
      {"[Download]\nminsize=3\n", "Download", "maxsize", 777},              // missing key
      {"[General]\nmaxsize=3\n", "Download", "maxsize", 777},               // key of another section
      {"maxsize=3\n[Download]\n", "Download", "maxsize", 777},              // key before any section
      {"[Download]\n;maxsize=3\n#maxsize=4\n", "Download", "maxsize", 777},  // comments
      {"[Download]\nmaxsize=3\nmaxsize=4\n", "Download", "maxsize", 3},     // first of two wins
      {"[Download]\na=1\n[General]\n[download]\nmaxsize=9\n", "Download", "maxsize", 9},  // repeated section
      {"\xEF\xBB\xBF[Download]\r\nmaxsize=8", "Download", "maxsize", 8},  // byte order mark, no last line end
      {"[Download]\r\nmaxsize=\"15\"\r\n", "Download", "maxsize", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProfileFile(c.text).GetInt(c.section, c.key, 777), c.expected);
  }
}

// The last argument is a buffer size in the C manner, with one place kept for the terminator: 260
// gives at most 259 characters, 2 gives one and 0 gives none. The default is cut the same way.
TEST(ProfileFileRead, TextsAreTrimmedUnquotedAndBoundedByTheBuffer) {
  const ProfileFile file(
      "[S]\r\n"
      "plain =  a b  \r\n"
      "dq=\" padded \"\r\n"
      "sq=' single '\r\n"
      "mixed=\"not a pair'\r\n"
      "long=" + std::string(300, 'x') + "\r\n");
  EXPECT_EQ(file.GetString("s", "PLAIN", "d", 260), "a b");
  EXPECT_EQ(file.GetString("S", "dq", "d", 260), " padded ");
  EXPECT_EQ(file.GetString("S", "sq", "d", 260), " single ");
  // Quote marks that do not pair up are not stripped; the value keeps both of them.
  EXPECT_EQ(file.GetString("S", "mixed", "d", 260), "\"not a pair'");
  EXPECT_EQ(file.GetString("S", "long", "d", 260), std::string(259, 'x'));
  EXPECT_EQ(file.GetString("S", "missing", "default", 260), "default");
  EXPECT_EQ(file.GetString("S", "missing", std::string(300, 'd'), 260), std::string(259, 'd'));
  EXPECT_EQ(file.GetString("S", "plain", "d", 2), "a");
  EXPECT_EQ(file.GetString("S", "plain", "d", 0), "");
}

// Each case starts from kPrepared. An existing key is rewritten as key=value, dropping the old
// blanks. A new key goes after the section's last key line, so before the blank line and comment
// that follow, and a commented-out key does not count. A new section goes at the end after a blank
// line. A last line without a line end gets CRLF before anything follows it.
TEST(ProfileFileWrite, OneKeyChangesOnlyItsOwnLine) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"existing key, other spelling", "DOWNLOAD", "MaxSize", "5000",
       "; written by hand\r\nstray=1\r\n[Download]\r\nmaxsize=5000\r\n# minsize=7\r\nShowWin=0\r\n\r\n"
       "; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=1"},
      {"missing key goes after the section's last key", "Download", "minsize", "0",
       "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n"
       "minsize=0\r\n\r\n; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=1"},
      {"missing key after a last line without line end", "general", "MinClicX", "1",
       "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n\r\n"
       "; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=1\r\nMinClicX=1\r\n"},
      {"existing last line without line end", "General", "minstart", "0",
       "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n\r\n"
       "; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=0\r\n"},
      {"missing section goes to the end", "Extra", "k", "v",
       "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n\r\n"
       "; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=1\r\n\r\n[Extra]\r\nk=v\r\n"},
      {"a key outside any section is not the section's", "Download", "stray", "2",
       "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n"
       "stray=2\r\n\r\n; next section\r\n[ Showpic ]\r\nFullShow = 1\r\n[General]\r\nMinStart=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileFile file(kPrepared);
    ASSERT_TRUE(file.Set(c.section, c.key, c.value));
    EXPECT_EQ(file.Text(), c.expected);
    EXPECT_EQ(file.Find(c.section, c.key), std::string(c.value));
  }
}

// Lines that Set writes always end in CRLF, while untouched lines keep their LF.
TEST(ProfileFileWrite, LineEndsOfOtherLinesStayAsTheyAre) {
  ProfileFile lf("[A]\na=1\n\n[B]\nb=2\n");
  ASSERT_TRUE(lf.Set("a", "new", "x"));
  ASSERT_TRUE(lf.Set("B", "b", "3"));
  EXPECT_EQ(lf.Text(), "[A]\na=1\nnew=x\r\n\n[B]\nb=3\r\n");

  // A file that already ends in a blank line gets no second blank line before the new section.
  ProfileFile endsBlank("[A]\r\na=1\r\n\r\n");
  ASSERT_TRUE(endsBlank.Set("C", "c", "1"));
  EXPECT_EQ(endsBlank.Text(), "[A]\r\na=1\r\n\r\n[C]\r\nc=1\r\n");

  // The lone CR is completed to CRLF, not followed by a further line end.
  ProfileFile bareCr("[A]\r\na=1\r");  // a last line cut after its CR
  ASSERT_TRUE(bareCr.Set("A", "b", "2"));
  EXPECT_EQ(bareCr.Text(), "[A]\r\na=1\r\nb=2\r\n");

  // With no key in the section, the new key goes right after the header.
  ProfileFile emptySection("[A]\r\n\r\n[B]\r\n");
  ASSERT_TRUE(emptySection.Set("A", "k", "v"));
  EXPECT_EQ(emptySection.Text(), "[A]\r\nk=v\r\n\r\n[B]\r\n");

  // y is changed where a read would find it, in the second part; z goes after the last key of the
  // first part.
  ProfileFile repeated("[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n");
  ASSERT_TRUE(repeated.Set("A", "y", "3"));  // the key read is the key written
  ASSERT_TRUE(repeated.Set("A", "z", "4"));  // new keys go to the first of the two
  EXPECT_EQ(repeated.Text(), "[A]\r\nx=1\r\nz=4\r\n[B]\r\n[a]\r\ny=3\r\n");
}

// Values with outer blanks, quotes, "=" or a leading ; or [ must read back unchanged through both
// Find and GetString. Set therefore has to store each one in a form that trimming and unquoting
// turn back into the same text.
TEST(ProfileFileWrite, ValuesReadBackAsWritten) {
  const char* values[] = {"",    "plain",   " leading",  "trailing\t", "\"quoted\"", "'single'", "\"",
                          "'x\"", "a = b",  "[not a section]", ";not a comment", "/home/u/My Pictures "};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    ProfileFile file("[S]\r\n");
    ASSERT_TRUE(file.Set("S", "k", value));
    EXPECT_EQ(file.Find("S", "k"), std::string(value));
    EXPECT_EQ(file.GetString("S", "k", "d", 260), value);
  }
}

// A line end or NUL in the value would end the line early; the first case would add a [General]
// line. Sections and keys that are empty, have outer blanks, or hold ], =, ; or [ would not read
// back as given.
TEST(ProfileFileWrite, RefusesWhatTheFormatCannotHold) {
  struct Case {
    std::string section, key, value;
  };
  const Case cases[] = {
      {"S", "k", "two\r\n[General]\r\nMinStart=1"},
      {"S", "k", "a\nb"},
      {"S", "k", std::string("a\0b", 3)},
      {"", "k", "v"},
      {"S]", "k", "v"},
      {" S", "k", "v"},
      {"S", "", "v"},
      {"S", "k=j", "v"},
      {"S", "k ", "v"},
      {"S", ";k", "v"},
      {"S", "[k]", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "|" + c.key + "|" + c.value);
    ProfileFile file(kPrepared);
    EXPECT_FALSE(file.Set(c.section, c.key, c.value));
    EXPECT_EQ(file.Text(), kPrepared);
  }
}

TEST(ProfileFileSave, CreatesReplacesAndLeavesNoTemporaryFile) {
  TempProgramDir dir;
  const std::string path = dir.File("Conf.ini");

  ASSERT_TRUE(WriteProfileString(path, "Download", "maxsize", "100"));
  EXPECT_EQ(dir.Read("Conf.ini"), "[Download]\r\nmaxsize=100\r\n");

  dir.Write("Conf.ini", kPrepared);
  // The mode is set before the rewrite so that the check below shows the replaced file keeps it.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString(path, "Showpic", "fullshow", "0"));
  EXPECT_EQ(dir.Read("Conf.ini"),
            "; written by hand\r\nstray=1\r\n[Download]\r\n  maxsize   =  300  \r\n# minsize=7\r\nShowWin=0\r\n\r\n"
            "; next section\r\n[ Showpic ]\r\nFullShow=0\r\n[General]\r\nMinStart=1");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Nothing but the file itself (and the Log folder) is left in the folder.
  const QStringList entries = QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(entries, QStringList({"Conf.ini", "Log"}));

  // A refused value leaves the file alone; a missing folder is a failed write.
  EXPECT_FALSE(WriteProfileString(path, "Showpic", "FullShow", "1\n"));
  EXPECT_EQ(ProfileFile::Load(path).GetInt("Showpic", "FullShow", 9), 0u);
  EXPECT_FALSE(WriteProfileString(dir.File("missing/Conf.ini"), "S", "k", "v"));
  // A folder stands where the file should be, so the write must fail.
  ASSERT_EQ(mkdir(dir.File("Folder.ini").c_str(), 0755), 0);  // there, but not readable as a file
  EXPECT_FALSE(WriteProfileString(dir.File("Folder.ini"), "S", "k", "v"));
  // Loading a path that cannot be read gives empty text.
  EXPECT_EQ(ProfileFile::Load(dir.File("missing/Conf.ini")).Text(), "");
}

// The window and the browser host rewrite Conf.ini from two processes: every
// key either of them writes is still there when both are done.
TEST(ProfileFileSave, TwoProcessesWritingAtOnceLoseNoKey) {
  // Each child writes 150 keys to its own section, one WriteProfileString per key, and each call
  // rewrites the whole file. A write that missed the other process's last change would drop keys,
  // which the count below finds.
  TempProgramDir dir;
  const std::string path = dir.File("Conf.ini");
  constexpr int kKeys = 150;
  pid_t children[2];
  for (int who = 0; who < 2; ++who) {
    children[who] = fork();
    ASSERT_GE(children[who], 0);
    if (children[who] == 0) {
      bool ok = true;
      // The call comes before "&& ok", so every key is still written after one failure.
      for (int i = 0; i < kKeys; ++i)
        ok = WriteProfileString(path, who == 0 ? "Window" : "Host", "key" + std::to_string(i), std::to_string(i)) && ok;
      // _exit ends the child without running the test framework's exit handling; the status
      // reports whether all its writes succeeded.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const ProfileFile conf = ProfileFile::Load(path);
  int missing = 0;
  // 999999 lies outside 0..149, so a missing key never passes as its own number.
  for (const char* section : {"Window", "Host"})
    for (int i = 0; i < kKeys; ++i)
      if (conf.GetInt(section, "key" + std::to_string(i), 999999) != static_cast<uint32_t>(i)) ++missing;
  EXPECT_EQ(missing, 0);
}

// A disk with no room left: the write fails with the system's reason and the
// previous file stays whole; nothing is left beside it.
TEST(ProfileFileSave, AFullDiskKeepsThePreviousFile) {
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  const std::string path = fs.File("Conf.ini");
  ASSERT_TRUE(WriteProfileString(path, "Download", "maxsize", "100"));
  const std::string before = ProfileFile::Load(path).Text();
  ASSERT_TRUE(fs.Fill());
  // errno is cleared first, so the ENOSPC checked below can only come from this write.
  errno = 0;
  EXPECT_FALSE(WriteProfileString(path, "Download", "OutputDir1", std::string(8000, 'x')));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ProfileFile::Load(path).Text(), before);
  // Only the file and the filler may remain, so no partly written copy is left behind.
  const QStringList entries = QDir(QString::fromStdString(fs.Path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(entries, QStringList({"Conf.ini", "filler"}));
}

}  // namespace
