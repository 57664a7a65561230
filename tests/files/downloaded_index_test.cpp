/*
 * Tests DownloadedIndex, a multiset of keys made from a folder and a download address, filled from
 * the day logs of successful downloads. The helpers write success records through AppendSuccessLog
 * into the log folder of a temporary program directory. ReadLogs then lists those day logs and
 * builds an index from them. The tests cover how folders and addresses form a key, the table
 * against a std::map model, which records count, the companion file that holds long addresses,
 * reading only what was listed, and taking a day log's keys away again.
 */
#include "files/DownloadedIndex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>

#include "core/PictureTask.h"
#include "files/DownloadLog.h"
#include "files/LogCompanion.h"
#include "support/TempProgramDir.h"

namespace {

// Builds a std::tm for a calendar day at noon, with all other fields zero, in the form std::tm
// expects: years since 1900 and months from 0.
std::tm Day(int year, int month, int mday) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = mday;
  t.tm_hour = 12;
  return t;
}

// Appends one success record for url, saved at path, to that day's log and returns
// AppendSuccessLog's result; the EXPECTs fail the test if SetUrl or CopyBounded reports failure.
int Log(const std::tm& day, const std::string& url, const std::string& path) {
  PictureTask t;
  EXPECT_TRUE(t.SetUrl(url));
  EXPECT_TRUE(CopyBounded(t.m_szLocalPath, path));
  return AppendSuccessLog(t, day);
}

// Reads every day log that is in g_strLogDir at the moment of the call.
DownloadedIndex ReadLogs() { return DownloadedIndex::FromLogs(DownloadedIndex::ListDayLogs(g_strLogDir)); }

}  // namespace

// The cases show that trailing slashes on the folder are ignored, one or more, and that an empty
// folder equals "/". Case and query in the address count. The last two-folder case shows that the
// key is not the plain concatenation of folder and address.
TEST(DownloadedIndex, FolderAndAddressMakeTheKey) {
  const struct {
    const char* folderA;
    const char* urlA;
    const char* folderB;
    const char* urlB;
    bool same;
  } cases[] = {
      {"/p/out", "http://h/1.jpg", "/p/out/", "http://h/1.jpg", true},
      {"/p/out", "http://h/1.jpg", "/p/out//", "http://h/1.jpg", true},
      {"/p/out", "http://h/1.jpg", "/p/other", "http://h/1.jpg", false},
      {"/p/out", "http://h/1.jpg", "/p/out", "http://h/1.JPG", false},
      {"/p/out", "http://h/1.jpg", "/p/out", "http://h/1.jpg?x", false},
      {"/a", "b/c", "/ab", "/c", false},
      {"", "http://h/1.jpg", "/", "http://h/1.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folderA) + " " + c.urlA + " | " + c.folderB + " " + c.urlB);
    EXPECT_EQ(DownloadedIndex::Key(c.folderA, c.urlA) == DownloadedIndex::Key(c.folderB, c.urlB), c.same);
  }
  // FolderOf drops the file name and its slash, so a file at the root, or a name with no slash at
  // all, gives "".
  EXPECT_EQ(DownloadedIndex::FolderOf("/p/out/a_1.jpg"), "/p/out");
  EXPECT_EQ(DownloadedIndex::FolderOf("/a_1.jpg"), "");
  EXPECT_EQ(DownloadedIndex::FolderOf("a_1.jpg"), "");
}

// The table against a plain multiset, through growth and removals that shift
// runs of colliding keys: keys drawn from a small range collide on purpose.
TEST(DownloadedIndex, AddsAndRemovesAsAMultiset) {
  // A range of 50 makes keys collide heavily and 5000 less; UINT64_MAX uses full random keys.
  // Seeding with the range makes every run repeat the same steps.
  for (const uint64_t range : {uint64_t{50}, uint64_t{5000}, UINT64_MAX}) {
    SCOPED_TRACE(range);
    DownloadedIndex index;
    std::map<uint64_t, int> model;
    std::mt19937_64 random(range);
    for (int step = 0; step < 60000; ++step) {
      // Bounded keys run from 1 to range, so 0 never occurs.
      const uint64_t key = range == UINT64_MAX ? random() : 1 + random() % range;
      // For full keys the probe is the key one time in three; otherwise it is a fresh random value
      // that is almost surely absent, so most removals miss.
      const uint64_t probe = range == UINT64_MAX ? (random() % 3 == 0 ? key : random()) : key;
      // Mostly adds where keys are all new, so that the table grows; else as
      // many removals as adds, so that runs of one key stay short.
      const bool add = range == UINT64_MAX ? random() % 3 != 0 : random() % 2 == 0;
      if (add) {
        index.Add(key);
        ++model[key];
      } else {
        // Remove must report whether one copy was there; the model drops a key once its count
        // reaches zero.
        const bool had = model.count(probe) > 0;
        EXPECT_EQ(index.Remove(probe), had);
        if (had && --model[probe] == 0) model.erase(probe);
      }
      // The probe is checked after every step, so a bad shift during growth or removal shows at
      // the step that caused it.
      ASSERT_EQ(index.Contains(probe), model.count(probe) > 0) << "step " << step;
    }
    size_t total = 0;
    for (const auto& [key, count] : model) {
      EXPECT_TRUE(index.Contains(key));
      total += static_cast<size_t>(count);
    }
    // Size counts duplicates, not distinct keys.
    EXPECT_EQ(index.Size(), total);
  }
}

TEST(DownloadedIndex, ReadsTheLiveSuccessesOfEveryDayLog) {
  TempProgramDir dir;
  const std::string longUrl = "http://h/" + std::string(300, 'x') + ".jpg";
  Log(Day(2026, 12, 1), "http://h/1.jpg", "/out/1_5.jpg");
  Log(Day(2026, 12, 1), "http://h/gone.jpg", "/out/gone_6.jpg");
  Log(Day(2026, 12, 2), longUrl, "/out/x_7.jpg");
  Log(Day(2026, 12, 2), "http://h/2.jpg", "/else/2_8.jpg");
  // Deleted: the second record of the first day.
  dir.Write("Log/2026-12-1.sog", [&] {
    std::string bytes = dir.Read("Log/2026-12-1.sog");
    // Offset 430 lies in the second record of that file.
    bytes[430] = LOG_DELETED_MARK;
    return bytes;
  }());
  // A failure is no success, and a cut last record (a crash) no record.
  dir.Write("Log/2026-12-2.eog", std::string(436, '\0'));
  // 200 bytes form a cut record, which is ignored rather than read as damage.
  dir.Write("Log/2026-12-3.sog", std::string(200, 'z'));

  const DownloadedIndex index = ReadLogs();
  // Three keys: the first day's live record and the second day's two; the deleted record, the
  // failure log and the cut file add none.
  EXPECT_EQ(index.Size(), 3u);
  EXPECT_TRUE(index.Contains("/out", "http://h/1.jpg"));
  EXPECT_FALSE(index.Contains("/out", "http://h/gone.jpg"));
  // The trailing slash on the folder still matches.
  EXPECT_TRUE(index.Contains("/out/", longUrl)) << "the whole address, from the companion";
  // The 159-character prefix is the cut form that a record holds; it is no key when the companion
  // supplies the whole address.
  EXPECT_FALSE(index.Contains("/out", longUrl.substr(0, 159)));
  EXPECT_TRUE(index.Contains("/else", "http://h/2.jpg"));
  EXPECT_FALSE(index.Contains("/out", "http://h/2.jpg"));
}

// A damaged companion costs only the long address it held: the record's cut
// address counts instead.
TEST(DownloadedIndex, ADamagedCompanionFallsBackOnTheRecord) {
  TempProgramDir dir;
  const std::string longUrl = "http://h/" + std::string(300, 'y') + ".jpg";
  Log(Day(2026, 12, 1), longUrl, "/out/y_1.jpg");
  Log(Day(2026, 12, 1), "http://h/short.jpg", "/out/s_2.jpg");
  // The companion file is unreadable, so the long address falls back to its cut form.
  dir.Write("Log/2026-12-1.sol", "garbage\n1\tnot the address\n");
  const DownloadedIndex index = ReadLogs();
  EXPECT_FALSE(index.Contains("/out", longUrl));
  EXPECT_TRUE(index.Contains("/out", longUrl.substr(0, 159)));
  EXPECT_TRUE(index.Contains("/out", "http://h/short.jpg"));
}

// What is appended after the logs were listed is not read: its writer adds it.
TEST(DownloadedIndex, ReadsTheLogsAsListed) {
  TempProgramDir dir;
  Log(Day(2026, 12, 1), "http://h/1.jpg", "/out/1.jpg");
  // The list is taken before the second record is appended.
  const auto listed = DownloadedIndex::ListDayLogs(g_strLogDir);
  Log(Day(2026, 12, 1), "http://h/2.jpg", "/out/2.jpg");
  const DownloadedIndex index = DownloadedIndex::FromLogs(listed);
  EXPECT_TRUE(index.Contains("/out", "http://h/1.jpg"));
  EXPECT_FALSE(index.Contains("/out", "http://h/2.jpg"));
}

TEST(DownloadedIndex, ADayLogIsTakenAwayAsItWasAdded) {
  TempProgramDir dir;
  Log(Day(2026, 12, 1), "http://h/1.jpg", "/out/1.jpg");
  Log(Day(2026, 12, 2), "http://h/1.jpg", "/out/1_2.jpg");
  DownloadedIndex index = ReadLogs();
  // With true, AddDayLog subtracts that log's keys. Both days hold the same key, so one copy stays
  // until the second day is also taken away.
  ASSERT_TRUE(index.AddDayLog(g_strLogDir + "2026-12-1.sog", true));
  EXPECT_TRUE(index.Contains("/out", "http://h/1.jpg")) << "the other day still has it";
  ASSERT_TRUE(index.AddDayLog(g_strLogDir + "2026-12-2.sog", true));
  EXPECT_FALSE(index.Contains("/out", "http://h/1.jpg"));
  // A day log that does not exist gives false.
  EXPECT_FALSE(index.AddDayLog(g_strLogDir + "2026-12-9.sog"));
}
