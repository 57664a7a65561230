#include "files/DownloadLog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/JobList.h"
#include "core/PictureTask.h"
#include "files/LogCompanion.h"
#include "files/LogReasons.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"

namespace {

std::tm Day(int year, int month, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

PictureTask Task(const std::string& url, const std::string& path) {
  PictureTask t;
  EXPECT_TRUE(t.SetUrl(url));
  EXPECT_TRUE(CopyBounded(t.m_szLocalPath, path));
  return t;
}

void Put(std::string& bytes, size_t offset, const std::string& text) { bytes.replace(offset, text.size(), text); }

// Records laid out by hand from the file format's offsets.
std::string SuccessBytes(const std::string& time, const std::string& url, const std::string& path) {
  std::string r(430, '\0');
  Put(r, 0, time);
  Put(r, 10, url);
  Put(r, 170, path);
  return r;
}

std::string ErrorBytes(unsigned char code, const std::string& time, const std::string& url, const std::string& path) {
  std::string r(436, '\0');
  r[0] = static_cast<char>(code);
  Put(r, 4, time);
  Put(r, 14, url);
  Put(r, 174, path);
  return r;
}

struct Seen {
  int index;
  std::string time, url, path;
  int result;
};

std::vector<Seen> ReadSuccess(const std::string& path) {
  std::vector<Seen> seen;
  EXPECT_TRUE(ReadSuccessLog(path, [&](int index, const SuccessLogRecord& r) {
    seen.push_back({index, std::string(BoundedView(r.m_szTime)), std::string(BoundedView(r.m_szUrl)),
                    std::string(BoundedView(r.m_szLocalPath)), 0});
  }));
  return seen;
}

std::vector<Seen> ReadErrors(const std::string& path) {
  std::vector<Seen> seen;
  EXPECT_TRUE(ReadErrorLog(path, [&](int index, const ErrorLogRecord& r) {
    seen.push_back({index, std::string(BoundedView(r.m_szTime)), std::string(BoundedView(r.m_szUrl)),
                    std::string(BoundedView(r.m_szLocalPath)), r.m_nResult});
  }));
  return seen;
}

TEST(DownloadLogNames, DayFilesAreNamedByTheLocalDate) {
  EXPECT_EQ(LogFileName(Day(2005, 3, 9), ".sog"), "2005-3-9.sog");
  EXPECT_EQ(LogFileName(Day(2005, 3, 9), ".eog"), "2005-3-9.eog");
  EXPECT_EQ(LogFileName(Day(2004, 12, 31), ".sog"), "2004-12-31.sog");
  EXPECT_EQ(LogFileName(Day(2004, 7, 5), ".eog"), "2004-7-5.eog");
  EXPECT_EQ(FormatLogTime(Day(2004, 7, 5, 7, 8, 9)), "07:08:09");
  EXPECT_EQ(FormatLogTime(Day(2004, 7, 5, 23, 59, 59)), "23:59:59");

  TempProgramDir dir;
  EXPECT_EQ(LogFilePath(Day(2005, 3, 9), ".sog"), dir.path() + "Log/2005-3-9.sog");
}

TEST(DownloadLogWrite, SuccessRecordsAreByteExact) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 7, 8, 9);
  EXPECT_EQ(AppendSuccessLog(Task("http://a.test/1.jpg", "/pics/1.jpg"), when), 1);
  EXPECT_EQ(AppendSuccessLog(Task("http://a.test/2.jpg", "/pics/2.jpg"), Day(2005, 3, 9, 23, 59, 58)), 2);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog"), SuccessBytes("07:08:09", "http://a.test/1.jpg", "/pics/1.jpg") +
                                              SuccessBytes("23:59:58", "http://a.test/2.jpg", "/pics/2.jpg"));
  // The record's day file follows the same clock reading as its time.
  EXPECT_EQ(AppendSuccessLog(Task("http://a.test/3.jpg", "/pics/3.jpg"), Day(2005, 3, 10, 0, 0, 1)), 1);
  EXPECT_EQ(dir.Read("Log/2005-3-10.sog"), SuccessBytes("00:00:01", "http://a.test/3.jpg", "/pics/3.jpg"));
}

TEST(DownloadLogWrite, ErrorRecordsAreByteExact) {
  TempProgramDir dir;
  const std::tm when = Day(2004, 12, 31, 12, 0, 5);
  EXPECT_EQ(AppendErrorLog(Task("http://b.test/x.gif", "/out/x.gif"), 16, when), 1);
  EXPECT_EQ(AppendErrorLog(Task("http://b.test/y.gif", "/out/y.gif"), 12, when), 2);
  EXPECT_EQ(dir.Read("Log/2004-12-31.eog"), ErrorBytes(16, "12:00:05", "http://b.test/x.gif", "/out/x.gif") +
                                                ErrorBytes(12, "12:00:05", "http://b.test/y.gif", "/out/y.gif"));
  // The words beyond the result code go beside the record, under its index.
  PictureTask refused = Task("http://b.test/z.gif", "/out/z.gif");
  refused.m_strReason = "403 Forbidden";
  EXPECT_EQ(AppendErrorLog(refused, 12, when), 3);
  EXPECT_EQ(LogReasons::Load(LogFilePath(when, ".eog"), 3).Reason(3), "403 Forbidden");
}

TEST(DownloadLogWrite, FullBuffersKeepTheirTerminator) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 1, 2, 3);
  const std::string url(159, 'u');
  const std::string path(259, 'p');
  EXPECT_EQ(AppendSuccessLog(Task(url, path), when), 1);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog"), SuccessBytes("01:02:03", url, path));

  // A task whose buffers are full to the last byte: the record still ends each text.
  PictureTask full;
  ASSERT_TRUE(full.SetUrl(std::string(URL_MAX_LENGTH, 'U')));
  std::memset(full.m_szLocalPath, 'P', sizeof(full.m_szLocalPath));
  EXPECT_EQ(AppendErrorLog(full, 17, when), 1);
  EXPECT_EQ(dir.Read("Log/2005-3-9.eog"), ErrorBytes(17, "01:02:03", std::string(159, 'U'), std::string(259, 'P')));
}

// The record's field holds 159 bytes; a longer address is cut there and kept
// whole on its own line of the day's companion file, under its record's index.
TEST(DownloadLogWrite, AddressesPastTheFieldAreKeptWholeBesideTheRecord) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 1, 2, 3);
  const std::string fits(159, 'f'), over(160, 'o'), longest(URL_MAX_LENGTH, 'l');
  const std::string twoLines = std::string(200, 'b') + "\nx";
  EXPECT_EQ(AppendSuccessLog(Task(fits, "/p"), when), 1);
  EXPECT_EQ(AppendSuccessLog(Task(over, "/p"), when), 2);
  EXPECT_EQ(AppendSuccessLog(Task(twoLines, "/p"), when), 3);
  EXPECT_EQ(AppendErrorLog(Task(longest, "/p"), 12, when), 1);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sol"), "2\t" + over + "\n");
  EXPECT_EQ(dir.Read("Log/2005-3-9.eol"), "1\t" + longest + "\n");
  const std::string records = dir.Read("Log/2005-3-9.sog");
  ASSERT_EQ(records.size(), 3 * sizeof(SuccessLogRecord));
  EXPECT_EQ(records.substr(sizeof(SuccessLogRecord), sizeof(SuccessLogRecord)),
            SuccessBytes("01:02:03", over.substr(0, 159), "/p"));

  const LogCompanion whole = LogCompanion::Load(LogFilePath(when, ".sog"), 3);
  EXPECT_EQ(whole.Url(1, fits), fits);
  EXPECT_EQ(whole.Url(2, over.substr(0, 159)), over);
  // An address that cannot stand on one line keeps its cut record alone.
  EXPECT_EQ(whole.Url(3, twoLines.substr(0, 159)), twoLines.substr(0, 159));
}

// A companion found damaged (by another program, by hand) answers only from
// lines of exactly index, tab, address; anything else leaves the field alone.
TEST(LogCompanionRead, OnlyWellFormedLinesCount) {
  TempProgramDir dir;
  const std::string field = "http://e.test/" + std::string(145, 'c');
  const std::string whole = field + "-whole";
  dir.Write("Log/2005-3-9.sol", "+1\t" + whole + "\n-2\t" + whole + "\n 3\t" + whole + "\n4x\t" + whole +
                                    "\n5\t\n6 " + whole + "\n7\t" + whole + "\n8\t" + whole);
  const LogCompanion companion = LogCompanion::Load(dir.File("Log/2005-3-9.sog"), 8);
  for (int index = 1; index <= 6; ++index) EXPECT_EQ(companion.Url(index, field), field) << index;
  EXPECT_EQ(companion.Url(7, field), whole);
  EXPECT_EQ(companion.Url(8, field), field) << "a last line without its line feed";
  EXPECT_EQ(LogCompanion::Load(dir.File("Log/2005-3-9.sog"), 6).Url(7, field), field) << "beyond the records";
}

// No address is longer than a task holds: a longer line is damaged, however
// long it runs, and the lines after it still count.
TEST(LogCompanionRead, LinesPastTheLongestAddressArePassedOver) {
  TempProgramDir dir;
  const std::string field = "http://e.test/" + std::string(145, 'c');
  const std::string longest = field + std::string(URL_MAX_LENGTH - field.size(), 'l');
  const std::string over = longest + "o";
  const std::string huge = field + std::string(64u * 1024 * 1024, 'h');
  dir.Write("Log/2005-3-9.sol", "1\t" + longest + "\n2\t" + over + "\n3\t" + huge + "\n00000000004\t" + over +
                                    "\n5\t" + longest + "\n");
  const LogCompanion companion = LogCompanion::Load(dir.File("Log/2005-3-9.sog"), 5);
  EXPECT_EQ(companion.Url(1, field), longest);
  EXPECT_EQ(companion.Url(2, field), field);
  EXPECT_EQ(companion.Url(3, field), field);
  EXPECT_EQ(companion.Url(4, field), field) << "leading zeros make no line longer than its limit";
  EXPECT_EQ(companion.Url(5, field), longest);
}

TEST(DownloadLogWrite, AppendsToWhatIsThereAndCountsOnFromIt) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 10, 0, 0);
  const std::string existing = ErrorBytes(15, "09:00:00", "http://c.test/old", "/old");
  dir.Write("Log/2005-3-9.eog", existing);
  for (int i = 2; i <= 100; ++i) ASSERT_EQ(AppendErrorLog(Task("http://c.test/n", "/n"), 17, when), i);
  const std::string bytes = dir.Read("Log/2005-3-9.eog");
  ASSERT_EQ(bytes.size(), 100u * 436);
  EXPECT_EQ(bytes.substr(0, 436), existing);
  EXPECT_EQ(bytes.substr(99 * 436), ErrorBytes(17, "10:00:00", "http://c.test/n", "/n"));
}

TEST(DownloadLogWrite, ACutLastRecordIsDroppedAndTheNewOneStartsAtARecordBoundary) {
  TempProgramDir dir;
  const std::string whole = SuccessBytes("08:00:00", "http://d.test/1", "/1");
  const std::string remnant = SuccessBytes("08:00:01", "http://d.test/2", "/2").substr(0, 100);
  dir.Write("Log/2005-3-9.sog", whole + remnant);
  // Read as it is, the cut tail is ignored.
  ASSERT_EQ(ReadSuccess(dir.File("Log/2005-3-9.sog")).size(), 1u);

  EXPECT_EQ(AppendSuccessLog(Task("http://d.test/3", "/3"), Day(2005, 3, 9, 8, 0, 2)), 2);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog"), whole + SuccessBytes("08:00:02", "http://d.test/3", "/3"));
  const std::vector<Seen> seen = ReadSuccess(dir.File("Log/2005-3-9.sog"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].index, 2);
  EXPECT_EQ(seen[1].url, "http://d.test/3");
}

// A record the disk takes only part of is taken back whole, and the failure
// says why; the next record that fits lands at the boundary.
TEST(DownloadLogWrite, ARecordWrittenOnlyInPartIsTakenBack) {
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  ASSERT_EQ(mkdir(fs.File("Log").c_str(), 0755), 0);
  const std::string saved = g_strLogDir;
  g_strLogDir = fs.File("Log/");
  const std::tm when = Day(2005, 3, 9, 9, 0, 0);
  const std::string path = LogFilePath(when, ".eog");
  // Nine records end 210 bytes before the end of the file's first page: the
  // tenth fits only in part once every other page is taken.
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(AppendErrorLog(Task("http://h.test/a", "/a"), 17, when), i);
  ASSERT_TRUE(fs.Fill());

  errno = 0;
  EXPECT_EQ(AppendErrorLog(Task("http://h.test/b", "/b"), 17, when), 0);
  EXPECT_EQ(errno, ENOSPC);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 9 * 436);
  EXPECT_EQ(ReadErrors(path).size(), 9u);

  ASSERT_EQ(unlink(fs.File("filler").c_str()), 0);
  EXPECT_EQ(AppendErrorLog(Task("http://h.test/c", "/c"), 17, when), 10);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10 * 436);
  g_strLogDir = saved;
}

// The same with a file size limit (RLIMIT_FSIZE) that falls inside a record.
TEST(DownloadLogWrite, ARecordCutByTheFileSizeLimitIsTakenBack) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 9, 0, 0);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(AppendSuccessLog(Task("http://i.test/a", "/a"), when), i);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the limit a write gets EFBIG instead of the signal that would end the process.
  void (*const previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 2 * 430 + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  errno = 0;
  const int index = AppendSuccessLog(Task("http://i.test/b", "/b"), when);
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(index, 0);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog").size(), 2u * 430);
  EXPECT_EQ(AppendSuccessLog(Task("http://i.test/c", "/c"), when), 3);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog").size(), 3u * 430);
}

TEST(DownloadLogWrite, UnwritableLogFolderGivesZero) {
  TempProgramDir dir;
  // A plain file where the Log folder should be: nothing can be created under it, whoever runs the test.
  ASSERT_EQ(rmdir(dir.File("Log").c_str()), 0);
  dir.Write("Log", "not a folder");
  EXPECT_EQ(AppendSuccessLog(Task("http://e.test/1", "/1"), Day(2005, 3, 9)), 0);
  EXPECT_EQ(AppendErrorLog(Task("http://e.test/1", "/1"), 12, Day(2005, 3, 9)), 0);
}

TEST(DownloadLogWrite, ADeletedOrReplacedDayFileIsOpenedAnew) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 9, 0, 0);
  ASSERT_EQ(AppendSuccessLog(Task("http://i.test/1", "/1"), when), 1);
  ASSERT_EQ(AppendSuccessLog(Task("http://i.test/2", "/2"), when), 2);

  // Delete Log removes the day file: the next record starts a new one.
  ASSERT_EQ(unlink(dir.File("Log/2005-3-9.sog").c_str()), 0);
  EXPECT_EQ(AppendSuccessLog(Task("http://i.test/3", "/3"), when), 1);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog"), SuccessBytes("09:00:00", "http://i.test/3", "/3"));

  // Another program puts a file of three records in its place.
  const std::string three = SuccessBytes("08:00:00", "http://j.test/1", "/1") +
                            SuccessBytes("08:00:00", "http://j.test/2", "/2") +
                            SuccessBytes("08:00:00", "http://j.test/3", "/3");
  dir.Write("Log/new.sog", three);
  ASSERT_EQ(rename(dir.File("Log/new.sog").c_str(), dir.File("Log/2005-3-9.sog").c_str()), 0);
  EXPECT_EQ(AppendSuccessLog(Task("http://i.test/4", "/4"), when), 4);
  EXPECT_EQ(dir.Read("Log/2005-3-9.sog"), three + SuccessBytes("09:00:00", "http://i.test/4", "/4"));

  // The Log folder of another program directory: its own file.
  TempProgramDir other;
  EXPECT_EQ(AppendSuccessLog(Task("http://i.test/5", "/5"), when), 1);
  EXPECT_EQ(other.Read("Log/2005-3-9.sog"), SuccessBytes("09:00:00", "http://i.test/5", "/5"));
}

// The window and the headless command (or two command runs) share a program
// directory: both append to the same day files at the same time.
TEST(DownloadLogWrite, TwoProcessesAppendingAtOnceLoseNothing) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 10, 11, 12);
  constexpr int kWriters = 2;
  constexpr int kRecords = 20000;  // per writer, every other one an error record
  auto url = [](int writer, int i) { return "http://w" + std::to_string(writer) + ".test/" + std::to_string(i); };
  auto path = [](int writer, int i) { return "/w" + std::to_string(writer) + "/" + std::to_string(i); };
  // Both wait for this pipe to close, so that they really run side by side.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // The test process has written to the same day files before and keeps them
  // open: the children must not share its open files, and with them one lock.
  ASSERT_EQ(AppendSuccessLog(Task("http://parent.test/", "/parent"), when), 1);
  ASSERT_EQ(AppendErrorLog(Task("http://parent.test/", "/parent"), 12, when), 1);

  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      std::vector<int> indexes(kRecords);
      for (int i = 0; i < kRecords; ++i) {
        const PictureTask task = Task(url(w, i), path(w, i));
        indexes[static_cast<size_t>(i)] = i % 2 ? AppendErrorLog(task, 12, when) : AppendSuccessLog(task, when);
      }
      FILE* out = std::fopen(dir.File("indexes" + std::to_string(w)).c_str(), "wb");
      const bool written = out && std::fwrite(indexes.data(), sizeof(int), indexes.size(), out) == indexes.size() &&
                           std::fclose(out) == 0;
      _exit(written ? 0 : 1);
    }
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string successes = dir.Read("Log/2005-3-9.sog");
  const std::string errors = dir.Read("Log/2005-3-9.eog");
  ASSERT_EQ(successes.size(), (size_t{kWriters} * kRecords / 2 + 1) * 430);
  ASSERT_EQ(errors.size(), (size_t{kWriters} * kRecords / 2 + 1) * 436);
  int misplaced = 0;
  for (int w = 0; w < kWriters; ++w) {
    const std::string raw = dir.Read("indexes" + std::to_string(w));
    ASSERT_EQ(raw.size(), sizeof(int) * kRecords);
    std::vector<int> indexes(kRecords);
    std::memcpy(indexes.data(), raw.data(), raw.size());
    for (int i = 0; i < kRecords; ++i) {
      // Each index names the very record its writer appended, whole.
      const int index = indexes[static_cast<size_t>(i)];
      const bool error = i % 2;
      const size_t size = error ? 436 : 430;
      const std::string& file = error ? errors : successes;
      const std::string expected = error ? ErrorBytes(12, "10:11:12", url(w, i), path(w, i))
                                         : SuccessBytes("10:11:12", url(w, i), path(w, i));
      if (index < 1 || static_cast<size_t>(index) * size > file.size() ||
          file.compare((static_cast<size_t>(index) - 1) * size, size, expected) != 0)
        ++misplaced;
    }
  }
  // Every slot was claimed by exactly one writer, since the file holds as many
  // records as were appended and each index found its own.
  EXPECT_EQ(misplaced, 0);
}

TEST(DownloadLogRead, WholeRecordsInOrderDeletedOnesCounted) {
  TempProgramDir dir;
  std::string deleted = SuccessBytes("11:00:02", "http://f.test/2", "/2");
  deleted[0] = 1;
  dir.Write("Log/a.sog", SuccessBytes("11:00:01", "http://f.test/1", "/1") + deleted +
                             SuccessBytes("11:00:03", "http://f.test/3", "/3") +
                             SuccessBytes("11:00:04", "http://f.test/4", "/4").substr(0, 429));
  const std::vector<Seen> seen = ReadSuccess(dir.File("Log/a.sog"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].index, 1);
  EXPECT_EQ(seen[0].time, "11:00:01");
  EXPECT_EQ(seen[0].url, "http://f.test/1");
  EXPECT_EQ(seen[0].path, "/1");
  EXPECT_EQ(seen[1].index, 3);
  EXPECT_EQ(seen[1].url, "http://f.test/3");

  std::string deletedError = ErrorBytes(12, "12:00:02", "http://g.test/2", "/2");
  deletedError[0] = 1;
  dir.Write("Log/a.eog", ErrorBytes(16, "12:00:01", "http://g.test/1", "/1") + deletedError +
                             ErrorBytes(17, "12:00:03", "http://g.test/3", "/3") + std::string(10, '\0'));
  const std::vector<Seen> errors = ReadErrors(dir.File("Log/a.eog"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].index, 1);
  EXPECT_EQ(errors[0].result, 16);
  EXPECT_EQ(errors[0].time, "12:00:01");
  EXPECT_EQ(errors[0].path, "/1");
  EXPECT_EQ(errors[1].index, 3);
  EXPECT_EQ(errors[1].result, 17);
  EXPECT_EQ(errors[1].url, "http://g.test/3");

  // Newest first: the same records and indexes, walked from the end.
  std::vector<int> newest;
  ReadErrorLog(dir.File("Log/a.eog"), [&](int index, const ErrorLogRecord& r) { newest.push_back(index * 100 + r.m_nResult); },
               LogOrder::NewestFirst);
  EXPECT_EQ(newest, (std::vector<int>{317, 116}));
  newest.clear();
  ReadSuccessLog(dir.File("Log/a.sog"), [&](int index, const SuccessLogRecord&) { newest.push_back(index); },
                 LogOrder::NewestFirst);
  EXPECT_EQ(newest, (std::vector<int>{3, 1}));

  dir.Write("Log/empty.sog", "");
  EXPECT_TRUE(ReadSuccess(dir.File("Log/empty.sog")).empty());
  EXPECT_FALSE(ReadSuccessLog(dir.File("Log/missing.sog"), [](int, const SuccessLogRecord&) {}));
  EXPECT_FALSE(ReadErrorLog(dir.File("Log/missing.eog"), [](int, const ErrorLogRecord&) {}));
}

TEST(DownloadLogRead, WhatTheWriterWritesReadsBack) {
  TempProgramDir dir;
  const std::tm when = Day(2005, 3, 9, 14, 15, 16);
  AppendErrorLog(Task("http://h.test/1", "/h/1"), 15, when);
  AppendErrorLog(Task("http://h.test/2", "/h/2"), 12, when);
  const std::vector<Seen> seen = ReadErrors(LogFilePath(when, ".eog"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].index, 2);
  EXPECT_EQ(seen[1].result, 12);
  EXPECT_EQ(seen[1].time, "14:15:16");
  EXPECT_EQ(seen[1].url, "http://h.test/2");
  EXPECT_EQ(seen[1].path, "/h/2");
}

TEST(DownloadLogStatus, TextAndPictureOfEachResult) {
  struct Case {
    int result;
    const char* text;
    int image;
  };
  const Case cases[] = {
      {12, "Network Error", ROW_IMAGE_NETWORK},
      {16, "Improper File in Size", ROW_IMAGE_SIZE},
      {15, "To be Continued", ROW_IMAGE_CONTINUE},
      {17, "To be Continued", ROW_IMAGE_CONTINUE},
      {0, "To be Continued", ROW_IMAGE_CONTINUE},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ErrorStatusText(c.result), c.text) << c.result;
    EXPECT_EQ(ErrorStatusImage(c.result), c.image) << c.result;
  }
  EXPECT_EQ(ROW_IMAGE_NETWORK, 4);
  EXPECT_EQ(ROW_IMAGE_SIZE, 5);
  EXPECT_EQ(ROW_IMAGE_CONTINUE, 3);
}

TEST(DownloadLogFiles, FileExists) {
  TempProgramDir dir;
  dir.Write("there.jpg", "x");
  EXPECT_TRUE(FileExists(dir.File("there.jpg")));
  EXPECT_FALSE(FileExists(dir.File("missing.jpg")));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
