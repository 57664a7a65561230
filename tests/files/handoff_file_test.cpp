/*
 * Tests handoff files: lists of addresses written one per CR LF line into a file named by a number
 * and a kind extension (.pdd for pictures, .wdd for links). Each read takes the file's lines and
 * deletes the file. A write may also name the page its lines came from, kept in a side file (4.pdp
 * beside 4.pdd) that holds byte spans of the list and is deleted with it. The writer tests cover
 * appending, refusing lines that would read back as other lines, links in the file's place, taking
 * back lines the disk cannot hold, and two threads writing at once. The reader tests cover line
 * endings, bounded memory, a reader blocked on another's lock, and files that cannot be opened.
 * The name tests cover the number drawn from a second, the accepted file names, and how a
 * command-line path is resolved into the program directory.
 */
#include "files/HandoffFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <fstream>
#include <QTemporaryDir>
#include <string>
#include <thread>
#include <vector>

#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"

namespace {

// lstat does not follow links, so a dangling link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Whether some process waits for a lock on the file of this inode (the
// kernel lists a waiter after "->").
bool SomeoneWaitsToLock(ino_t inode) {
  // /proc/locks is specific to Linux, so this check needs it.
  std::ifstream locks("/proc/locks");
  // Each lock line shows the file as device numbers and inode joined by colons; matching ":inode "
  // picks that file's lines.
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(HandoffFileWriter, WritesCrLfLinesByteForByte) {
  TempProgramDir dir;
  // Bytes of any code page pass unchanged.
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 1234,
                               {"http://h/a.jpg", "http://h/caf\xE9.gif", "http://h/b.jpg"}));
  // Every line ends in CR LF, the last one included.
  EXPECT_EQ(dir.Read("1234.pdd"), "http://h/a.jpg\r\nhttp://h/caf\xE9.gif\r\nhttp://h/b.jpg\r\n");
  // A pictures write creates no links file with the same number.
  EXPECT_FALSE(Exists(dir.File("1234.wdd")));

  // n = 0 and the links extension.
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 0, {"http://h/p.html"}));
  EXPECT_EQ(dir.Read("0.wdd"), "http://h/p.html\r\n");
  // The folder is joined as given, so it must carry its own trailing slash.
  EXPECT_EQ(HandoffFilePath(dir.path(), HANDOFF_PICTURES, 0), dir.File("0.pdd"));
  EXPECT_EQ(HandoffFilePath("/p/", HANDOFF_LINKS, 32767), "/p/32767.wdd");
}

TEST(HandoffFileWriter, AppendsToAnExistingFile) {
  TempProgramDir dir;
  dir.Write("7.wdd", "http://old/1\r\nhttp://old/2\r\n");
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 7, {"http://new/1"}));
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 7, {"http://new/2", "http://new/3"}));
  // Earlier content is kept byte for byte, and each call's lines follow in call order.
  EXPECT_EQ(dir.Read("7.wdd"), "http://old/1\r\nhttp://old/2\r\nhttp://new/1\r\nhttp://new/2\r\nhttp://new/3\r\n");
}

TEST(HandoffFileWriter, RefusesWhatWouldReadBackAsOtherLines) {
  TempProgramDir dir;
  // An address with a line break would hand over an address nobody selected.
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 5,
                               {"http://h/a\r\nhttp://evil/x.jpg", "http://h/b", std::string("http://h/\0c", 11),
                                "http://h/d\n"}));
  // Only the clean line is written. The embedded CR LF, the NUL (kept by the length-11
  // constructor) and the trailing LF each get their line dropped.
  EXPECT_EQ(dir.Read("5.wdd"), "http://h/b\r\n");

  // Nothing to hand over: no file. Nothing writable: false, and no file either.
  EXPECT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 6, {}));
  EXPECT_FALSE(Exists(dir.File("6.wdd")));
  // When every line is refused the call fails, unlike the empty list.
  EXPECT_FALSE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 8, {"a\nb"}));
  EXPECT_FALSE(Exists(dir.File("8.wdd")));
  EXPECT_FALSE(WriteHandoffFile(dir.File("no/such/"), HANDOFF_LINKS, 6, {"http://h/a"}));
  // A link in the file's place is not followed.
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("9.pdd").c_str()), 0);
  // The write fails instead of creating the link's target.
  EXPECT_FALSE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 9, {"http://h/a.jpg"}));
  EXPECT_FALSE(Exists(dir.File("elsewhere")));
}

// A disk that takes only part of the new lines: none of them stays, the lines
// already there are kept, and the failure says why.
TEST(HandoffFileWriter, LinesTheDiskCannotTakeAreTakenBackWhole) {
  // A 64 KiB file system lets the test run out of space on purpose.
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  const std::string folder = fs.Path() + "/";
  ASSERT_TRUE(WriteHandoffFile(folder, HANDOFF_LINKS, 3, {"http://h/first"}));
  ASSERT_TRUE(fs.Fill());
  // Each line is 44 characters plus CR LF, 46 bytes, so 2000 lines need 92000 bytes, more than the
  // whole file system.
  std::vector<std::string> many(2000, "http://h/a-long-address-that-needs-room.html");
  // errno is cleared so that the check sees only the value the writer left.
  errno = 0;
  EXPECT_FALSE(WriteHandoffFile(folder, HANDOFF_LINKS, 3, many));
  EXPECT_EQ(errno, ENOSPC);
  std::ifstream in(fs.File("3.wdd"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first line survives and no part of the failed batch remains.
  EXPECT_EQ(bytes, "http://h/first\r\n");
}

TEST(HandoffFileWriter, TwoWritersNeverInterleaveTheirLines) {
  TempProgramDir dir;
  constexpr int kBatches = 100, kLines = 40;
  // Each writer appends 100 batches of 40 numbered lines to the same file.
  auto writer = [&](char who) {
    for (int b = 0; b < kBatches; ++b) {
      std::vector<std::string> urls;
      for (int i = 0; i < kLines; ++i) urls.push_back(std::string("http://") + who + "/" + std::to_string(i));
      ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 3, urls));
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::vector<std::string> lines = ReadHandoffFile(dir.File("3.wdd")).lines;
  ASSERT_EQ(lines.size(), size_t{2 * kBatches * kLines});
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i], lines[i - i % kLines].substr(0, 9) + std::to_string(i % kLines)) << "line " << i;
}

TEST(HandoffFileReader, ReadsLinesAndDeletesTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF and a bare LF both end a line, but a lone CR does not. Empty lines are kept, an unended
  // last line still counts, and an empty file gives no lines.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"bare LF", "a\nb\nc\n", {"a", "b", "c"}},
      {"mixed, empty lines kept", "a\r\n\r\nb\n\nc\r\n", {"a", "", "b", "", "c"}},
      {"last line without its end", "a\r\nb", {"a", "b"}},
      {"CR inside a line stays", "a\rb\r\n", {"a\rb"}},
      {"bytes of another code page", "http://h/\xE9\xFF.jpg\r\n", {"http://h/\xE9\xFF.jpg"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempProgramDir dir;
    dir.Write("12.pdd", c.bytes);
    EXPECT_EQ(ReadHandoffFile(dir.File("12.pdd")).lines, c.lines);
    // Each read deletes the file, whatever it held.
    EXPECT_FALSE(Exists(dir.File("12.pdd"))) << "read means deleted";
  }
}

TEST(HandoffFileReader, AHugeListIsReadInBoundedMemory) {
  // More lines than a list takes, and a line of a mebibyte: the lines past the
  // limit are counted, and the long line keeps only enough to read as too long.
  TempProgramDir dir;
  const std::string huge(1024 * 1024, 'x');
  std::string bytes = "http://h/" + huge + "\r\n";
  // One huge line plus HANDOFF_LINES_MAX + 4 short ones gives HANDOFF_LINES_MAX + 5 lines, so 5
  // are left out.
  for (size_t i = 1; i < HANDOFF_LINES_MAX + 5; ++i) bytes += "http://h/" + std::to_string(i) + ".jpg\r\n";
  dir.Write("21.pdd", bytes);
  const HandoffList list = ReadHandoffFile(dir.File("21.pdd"));
  ASSERT_EQ(list.lines.size(), HANDOFF_LINES_MAX);
  EXPECT_EQ(list.leftOut, 5u);
  // The long line keeps URL_MAX_LENGTH + 1 characters, one more than an address may have.
  EXPECT_EQ(list.lines[0], ("http://h/" + huge).substr(0, URL_MAX_LENGTH + 1));
  EXPECT_EQ(list.lines[1], "http://h/1.jpg");
  // The last line kept is number HANDOFF_LINES_MAX - 1, which shows the cut falls at the end of
  // the list, not the start.
  EXPECT_EQ(list.lines.back(), "http://h/" + std::to_string(HANDOFF_LINES_MAX - 1) + ".jpg");
  EXPECT_FALSE(Exists(dir.File("21.pdd")));
}

TEST(HandoffFilePages, EachGrabsLinesCarryItsPage) {
  TempProgramDir dir;
  const std::string a = "https://gallery.example/a.html?x=1", b = "http://other.example/b/";
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 4, {"http://h/1.jpg", "http://h/2.jpg"}, a));
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 4, {"http://h/3.jpg"}));
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 4, {"http://h/4.jpg", "http://h/5.jpg"}, b));
  // The list itself is as it always was; the pages live beside it.
  EXPECT_EQ(dir.Read("4.pdd"), "http://h/1.jpg\r\nhttp://h/2.jpg\r\nhttp://h/3.jpg\r\nhttp://h/4.jpg\r\nhttp://h/5.jpg\r\n");
  EXPECT_TRUE(Exists(dir.File("4.pdp")));
  const HandoffList list = ReadHandoffFile(dir.File("4.pdd"));
  ASSERT_EQ(list.lines.size(), 5u);
  // The second write named no page, so its one line maps to "".
  const std::vector<std::string> pages = {a, a, "", b, b};
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(list.PageOf(i), pages[i]) << "line " << i;
  // An index past the last line gives "".
  EXPECT_EQ(list.PageOf(5), "");
  EXPECT_FALSE(Exists(dir.File("4.pdd")));
  EXPECT_FALSE(Exists(dir.File("4.pdp"))) << "the side file goes with its list";

  // What a page may be: one line, an http or https address that fits a task.
  const std::string tooLong = "http://h/" + std::string(URL_MAX_LENGTH, 'p');
  for (const std::string& refused : {std::string("javascript:alert(1)"), std::string("http://h/a\nhttp://evil/"),
                                     std::string("file:///etc/passwd"), tooLong}) {
    SCOPED_TRACE(refused.substr(0, 40));
    // A refused page is only dropped: the call still succeeds and its line is written.
    ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 8, {"http://h/x.jpg"}, refused));
    const HandoffList links = ReadHandoffFile(dir.File("8.wdd"));
    ASSERT_EQ(links.lines.size(), 1u);
    EXPECT_EQ(links.PageOf(0), "");
  }
}

// Each side-file line is a byte offset, a byte length and a page, separated by tabs. The grab's
// own entry, at offset 32 with length 16, is appended after the old ones, so the third page is
// always the new one.
TEST(HandoffFilePages, ADamagedOrStaleSideFileNamesNoPage) {
  struct Case {
    const char* what;
    std::string side;                 // the side file's bytes before the grab
    std::vector<std::string> pages;   // of the file's two old lines and the grab's one
  };
  // The old lines are "http://h/1.jpg\r\n" (16 bytes) and "http://h/2.jpg\r\n".
  const Case cases[] = {
      {"a sound side file", "0\t16\thttp://p/one\n16\t16\thttp://p/two\n", {"http://p/one", "http://p/two", "http://p/new"}},
      {"a line without its numbers", "0\thttp://p/one\n16\t16\thttp://p/two\n", {"", "http://p/two", "http://p/new"}},
      {"numbers that are no numbers", "0x\t16\thttp://p/one\n-16\t16\thttp://p/two\n", {"", "", "http://p/new"}},
      {"a span past the lines", "1000\t16\thttp://p/one\n", {"", "", "http://p/new"}},
      {"an unfinished last line is ended before the grab's", "0\t32\thttp://p/one", {"http://p/one", "http://p/one", "http://p/new"}},
      {"no page in the line", "0\t32\tnot an address\n", {"", "", "http://p/new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempProgramDir dir;
    dir.Write("9.pdd", "http://h/1.jpg\r\nhttp://h/2.jpg\r\n");
    dir.Write("9.pdp", c.side);
    ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 9, {"http://h/3.jpg"}, "http://p/new"));
    const HandoffList list = ReadHandoffFile(dir.File("9.pdd"));
    ASSERT_EQ(list.lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list.PageOf(i), c.pages[i]) << "line " << i;
  }

  // A side file whose list was read already says nothing about a new list.
  TempProgramDir dir;
  // A side file left without its list gives the new list no page.
  dir.Write("3.pdp", "0\t16\thttp://p/stale\n");
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_PICTURES, 3, {"http://h/1.jpg"}));
  EXPECT_EQ(ReadHandoffFile(dir.File("3.pdd")).PageOf(0), "");
}

TEST(HandoffFileReader, AReaderThatWaitedForAnotherFindsTheFileGone) {
  TempProgramDir dir;
  const std::string path = dir.File("7.pdd");
  dir.Write("7.pdd", "http://h/a.jpg\r\n");
  // The first reader holds the file while it reads it.
  const int first = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_EQ(flock(first, LOCK_EX), 0);
  struct stat st{};
  ASSERT_EQ(fstat(first, &st), 0);
  std::vector<std::string> second{"not read"};
  // The second reader runs in a thread and blocks on the same lock.
  std::thread waiter([&] { second = ReadHandoffFile(path).lines; });
  bool waited = false;
  // The loop polls up to 3000 times, 10 ms apart, about 30 seconds, until the kernel lists the
  // waiter; only then does the race under test exist.
  for (int i = 0; i < 3000 && !(waited = SomeoneWaitsToLock(st.st_ino)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Done with it, the first reader deletes the file.
  unlink(path.c_str());
  close(first);
  waiter.join();
  ASSERT_TRUE(waited);
  EXPECT_TRUE(second.empty()) << "the first reader has taken these lines";
}

TEST(HandoffFileReader, WhatCannotBeOpenedGivesNothingAndStays) {
  TempProgramDir dir;
  // A missing file gives no lines.
  EXPECT_TRUE(ReadHandoffFile(dir.File("404.pdd")).lines.empty());
  // A link is not followed and not deleted; neither is its target.
  dir.Write("target", "http://h/a.jpg\r\n");
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("5.pdd").c_str()), 0);
  EXPECT_TRUE(ReadHandoffFile(dir.File("5.pdd")).lines.empty());
  EXPECT_TRUE(Exists(dir.File("5.pdd")));
  EXPECT_EQ(dir.Read("target"), "http://h/a.jpg\r\n");
  // A folder cannot be read as a list.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("6.pdd"))));
  // A folder with a list's name gives no lines and is left in place.
  EXPECT_TRUE(ReadHandoffFile(dir.File("6.pdd")).lines.empty());
  EXPECT_TRUE(Exists(dir.File("6.pdd")));
}

TEST(HandoffFileNames, NumberIsOneDrawPerSecond) {
  // The times include 0 and the largest 32-bit second.
  for (std::time_t t : {std::time_t{0}, std::time_t{1}, std::time_t{1765700000}, std::time_t{2147483647}}) {
    const int n = HandoffNumber(t);
    EXPECT_GE(n, 0);
    // Numbers fit 0 to 32767, the same range the file names accept.
    EXPECT_LE(n, 32767);
    EXPECT_EQ(HandoffNumber(t), n) << "the same second gives the same number";
  }
  // Only this one pair of neighbouring seconds is checked to differ.
  EXPECT_NE(HandoffNumber(1765700000), HandoffNumber(1765700001));
}

TEST(HandoffFileNames, OnlyTheWritersNamesAreHandOffFiles) {
  struct Case {
    const char* name;
    bool accepted;
    int kind;
    int number;
  };
  // Accepted names are a decimal number with no sign and no leading zero, at most 32767, followed
  // by exactly a lowercase .pdd or .wdd and nothing more. The kind and number fields of refused
  // cases are unused.
  const Case cases[] = {
      {"1234.pdd", true, HANDOFF_PICTURES, 1234}, {"0.wdd", true, HANDOFF_LINKS, 0},
      {"32767.pdd", true, HANDOFF_PICTURES, 32767}, {"32768.pdd", false, 0, 0},
      {"99999999999.pdd", false, 0, 0},           {"012.pdd", false, 0, 0},
      {"-1.pdd", false, 0, 0},                    {"+1.pdd", false, 0, 0},
      {".pdd", false, 0, 0},                      {"12.PDD", false, 0, 0},
      {"12.pdd.bak", false, 0, 0},                {"12.txt", false, 0, 0},
      {"1 2.wdd", false, 0, 0},                   {"Conf.ini", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ref = ParseHandoffFileName(c.name);
    ASSERT_EQ(ref.has_value(), c.accepted);
    if (!ref) continue;
    EXPECT_EQ(ref->kind, c.kind);
    EXPECT_EQ(ref->number, c.number);
  }
}

TEST(HandoffFileNames, CommandLinePathMustLieInTheProgramDirectory) {
  TempProgramDir dir;
  QTemporaryDir other;
  const std::string elsewhere = other.path().toStdString() + "/";
  dir.Write("17.pdd", "x\r\n");
  dir.Write("18.wdd", "x\r\n");
  dir.Write("notes.txt", "x\r\n");
  std::ofstream(elsewhere + "17.pdd") << "x\r\n";
  std::ofstream(elsewhere + "secret") << "x\r\n";
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  std::ofstream(dir.File("sub/19.pdd")) << "x\r\n";
  ASSERT_EQ(mkdir(dir.File("20.pdd").c_str(), 0700), 0);
  // Links: out of the folder, into it, and one with a proper name that leads elsewhere.
  ASSERT_EQ(symlink((elsewhere + "secret").c_str(), dir.File("21.pdd").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("18.wdd").c_str(), (elsewhere + "22.pdd").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (elsewhere + "dirlink").c_str()), 0);

  struct Case {
    std::string arg;
    std::string resolved;  // "" = refused
    int kind;
  };
  // The expected paths are built from an accepted path, so they match the program directory's
  // resolved form even when its own path passes through a link.
  const std::string real = AcceptHandoffPath(dir.File("17.pdd"), dir.path())->path;
  const std::string realDir = real.substr(0, real.rfind('/') + 1);
  // ".." and a linked folder outside resolve to the real file. A link from outside counts by the
  // name and kind of the file it leads to. Wrong names, missing files, files outside or in a
  // subfolder, folders, links leading out, a trailing slash and an empty argument are refused.
  const Case cases[] = {
      {dir.File("17.pdd"), realDir + "17.pdd", HANDOFF_PICTURES},
      {dir.File("18.wdd"), realDir + "18.wdd", HANDOFF_LINKS},
      {dir.File("sub/../17.pdd"), realDir + "17.pdd", HANDOFF_PICTURES},
      {elsewhere + "dirlink/17.pdd", realDir + "17.pdd", HANDOFF_PICTURES},
      {elsewhere + "22.pdd", realDir + "18.wdd", HANDOFF_LINKS},  // the file it leads to counts
      {dir.File("notes.txt"), "", 0},
      {dir.File("404.pdd"), "", 0},
      {elsewhere + "17.pdd", "", 0},
      {dir.File("sub/19.pdd"), "", 0},
      {dir.File("20.pdd"), "", 0},
      {dir.File("21.pdd"), "", 0},
      {dir.File("17.pdd/"), "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const auto ref = AcceptHandoffPath(c.arg, dir.path());
    EXPECT_EQ(ref ? ref->path : "", c.resolved);
    if (ref) {
      EXPECT_EQ(ref->kind, c.kind);
    }
  }
  // Relative to the working folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // The working folder is restored before the result is asserted, so a failure cannot leave the
  // process in the temporary directory.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const auto relative = AcceptHandoffPath("17.pdd", dir.path());
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->path, realDir + "17.pdd");
  // The number is parsed from the file name.
  EXPECT_EQ(relative->number, 17);
}
