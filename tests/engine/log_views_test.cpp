/*
 * These tests drive the download engine's log views over day files in a temporary program
 * directory. Each test writes raw success (.sog) or error (.eog) records into Log/, then opens a
 * view. It checks the global category, the columns and the rows the memory host's list receives,
 * whose item data are 1-based record indexes listed newest first. Delete commands are checked
 * against the file bytes: a record is hidden by its first byte, not removed. The companion
 * .sol/.eol files supply whole addresses longer than a record's field.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "core/Category.h"
#include "settings/Settings.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "engine/LogViews.h"
#include "files/DownloadLog.h"
#include "core/BoundedText.h"
#include "core/PictureTask.h"
#include "resources/ResourceIds.h"
#include "support/MemoryJobList.h"
#include "support/TempProgramDir.h"

namespace {

// Builds one record's exact bytes from a zeroed struct, so records can be concatenated into a
// file. A deleted record has its first time byte overwritten with LOG_DELETED_MARK.
std::string SuccessRecord(const std::string& time, const std::string& url, const std::string& path, bool deleted) {
  SuccessLogRecord r{};
  CopyBounded(r.m_szTime, time);
  CopyBounded(r.m_szUrl, url);
  CopyBounded(r.m_szLocalPath, path);
  if (deleted) r.m_szTime[0] = LOG_DELETED_MARK;
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

// Same for an error record, with a fixed time and the given result code, which picks the row's
// status text and image.
std::string ErrorRecord(int result, const std::string& url, const std::string& path) {
  ErrorLogRecord r{};
  r.m_nResult = result;
  CopyBounded(r.m_szTime, "10:00:00");
  CopyBounded(r.m_szUrl, url);
  CopyBounded(r.m_szLocalPath, path);
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

class LogViewsTest : public ::testing::Test {
 protected:
  // The category and the six download columns are set before the engine exists; a view that fails
  // to open must leave exactly these in place. today is the file name the today views are expected
  // to open.
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    InsertJobColumns(host.list, CAT_DOWNLOAD);
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    today = LogFileName(LocalNow(), ".sog");
  }
  // Returns the full path of a real file, so delete tests can see whether it was removed.
  std::string MakePicture(const std::string& name) {
    dir.Write(name, "picture");
    return dir.File(name);
  }

  TempProgramDir dir;
  MemoryHost host;
  std::unique_ptr<DownloadEngine> engine;
  std::string today;
};

}  // namespace

// The trailing "short" is less than a record and is never listed, and record 2 is marked deleted,
// so the rows are records 3 then 1.
TEST_F(LogViewsTest, SuccessViewListsNewestFirstSkippingDeletedRecords) {
  dir.Write("Log/" + today, SuccessRecord("09:00:00", "http://h/1.jpg", "/p/1.jpg", false) +
                                SuccessRecord("09:00:01", "http://h/2.jpg", "/p/2.jpg", true) +
                                SuccessRecord("09:00:02", "http://h/3.jpg", "/p/3.jpg", false) + "short");
  engine->ShowTodaySuccessLog();
  EXPECT_EQ(g_nCategory, CAT_DOWNLOADED_TODAY);
  EXPECT_EQ(engine->CurrentLog(), dir.File("Log/" + today));
  EXPECT_EQ(host.list.ColumnTitles(), (std::vector<std::string>{"Complete Time", "Local File", "URL"}));
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{3, 1}));
  EXPECT_EQ(host.list.GetItemText(0, 0), "09:00:02");
  EXPECT_EQ(host.list.GetItemText(0, 1), "/p/3.jpg");
  EXPECT_EQ(host.list.GetItemText(0, 2), "http://h/3.jpg");
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_DONE);
  EXPECT_EQ(host.clearedPictures, 0) << "success views keep the preview";

  // Shown already: not read again. A day view always reloads.
  dir.Write("Log/" + today, "");
  // The file is now empty, but today's view is already shown and keeps its two rows.
  engine->ShowTodaySuccessLog();
  EXPECT_EQ(host.list.GetItemCount(), 2);
  // A day view rereads the file even when it names today's file, so the emptied file gives no
  // rows.
  engine->ShowSuccessLog(today);
  EXPECT_EQ(g_nCategory, CAT_DOWNLOADED_DAY);
  EXPECT_EQ(host.list.GetItemCount(), 0);
}

// No log file was written, so the view cannot open and the category, the six columns and the empty
// current log stay as SetUp left them.
TEST_F(LogViewsTest, AViewWhoseFileCannotBeOpenedChangesNothing) {
  engine->ShowTodayErrorLog();
  EXPECT_EQ(g_nCategory, CAT_DOWNLOAD);
  EXPECT_EQ(host.list.GetColumnCount(), 6);
  EXPECT_EQ(engine->CurrentLog(), "");
  engine->ShowSuccessLog("1999-1-1.sog");
  EXPECT_EQ(g_nCategory, CAT_DOWNLOAD);
}

TEST_F(LogViewsTest, DeleteInASuccessViewMarksTheRecordDeletesThePictureAndReselects) {
  const std::string a = MakePicture("a.jpg"), b = MakePicture("b.jpg"), c = MakePicture("c.jpg");
  dir.Write("Log/2004-5-12.sog", SuccessRecord("01:00:00", "http://h/a.jpg", a, false) +
                                     SuccessRecord("01:00:01", "http://h/b.jpg", b, false) +
                                     SuccessRecord("01:00:02", "http://h/c.jpg", c, false));
  engine->ShowSuccessLog("2004-5-12.sog");
  ASSERT_EQ(host.list.ItemData(), (std::vector<int64_t>{3, 2, 1}));

  // Rows are newest first {3, 2, 1}, so row 1 is record 2.
  host.list.rows[1].selected = true;  // record 2
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{3, 1}));
  EXPECT_FALSE(FileExists(b));
  EXPECT_TRUE(FileExists(a));
  // After removal the list is {3, 1}; row 1 now holds record 1.
  EXPECT_EQ(host.list.focusedRow, 1) << "the row now at the deleted position is selected";
  const std::string bytes = dir.Read("Log/2004-5-12.sog");
  // The file keeps its size: only record 2's first byte changes, and record 1 still starts with
  // its time's '0'.
  ASSERT_EQ(bytes.size(), 3 * sizeof(SuccessLogRecord));
  EXPECT_EQ(bytes[sizeof(SuccessLogRecord)], LOG_DELETED_MARK);
  EXPECT_EQ(bytes[0], '0');

  // Deleting the top row selects nothing; shown again the records stay hidden.
  for (auto& r : host.list.rows) r.selected = false;
  host.list.focusedRow = -1;
  // Row 0 is record 3; after it goes, only record 1 remains.
  host.list.rows[0].selected = true;
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.focusedRow, -1);
  engine->ShowSuccessLog("2004-5-12.sog");
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{1}));
}

TEST_F(LogViewsTest, DeleteInAnErrorViewRemovesThePartialFile) {
  const std::string partial = MakePicture("partial.jpg");
  dir.Write("Log/2004-5-13.eog", ErrorRecord(12, "http://h/x.jpg", "/nonexistent/x.jpg") +
                                     ErrorRecord(16, "http://h/y.jpg", "/nonexistent/y.jpg") +
                                     ErrorRecord(17, "http://h/p.jpg", partial));
  // Unlike success views, an error view clears the preview once.
  engine->ShowErrorLog("2004-5-13.eog");
  EXPECT_EQ(g_nCategory, CAT_ERROR_DAY);
  EXPECT_EQ(host.clearedPictures, 1);
  // Newest first: record 3 (code 17), record 2 (16), record 1 (12).
  EXPECT_EQ(host.list.Column0(), (std::vector<std::string>{"To be Continued", "Improper File in Size", "Network Error"}));
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_CONTINUE);
  EXPECT_EQ(host.list.rows[1].image, ROW_IMAGE_SIZE);
  EXPECT_EQ(host.list.rows[2].image, ROW_IMAGE_NETWORK);

  // Row 0 is record 3, whose path is the real partial file; its mark lands at offset 2 *
  // sizeof(ErrorLogRecord).
  host.list.rows[0].selected = true;
  engine->OnCommand(ID_DELETE);
  EXPECT_FALSE(FileExists(partial));
  const std::string bytes = dir.Read("Log/2004-5-13.eog");
  ASSERT_EQ(bytes.size(), 3 * sizeof(ErrorLogRecord));
  EXPECT_EQ(bytes[2 * sizeof(ErrorLogRecord)], LOG_DELETED_MARK);
  EXPECT_EQ(host.list.focusedRow, -1);
}

TEST_F(LogViewsTest, TodayViewOnlyTakesLiveRowsForItsOwnDayFile) {
  dir.Write("Log/" + today, SuccessRecord("09:00:00", "http://h/1.jpg", "/p/1.jpg", false));
  LogViews views(host);
  g_nCategory = CAT_DOWNLOAD;
  views.ShowTodaySuccessLog();
  std::tm now = LocalNow();
  EXPECT_TRUE(views.ShowsDayFile(now, ".sog"));
  EXPECT_FALSE(views.ShowsDayFile(now, ".eog"));
  std::tm tomorrow = now;
  // mktime normalises an overflowing day, for example the 31st plus one, into the next month.
  tomorrow.tm_mday += 1;
  std::mktime(&tomorrow);
  EXPECT_FALSE(views.ShowsDayFile(tomorrow, ".sog")) << "past midnight the shown file is yesterday's";
  // A switch to a file that cannot be opened leaves the list, and so its live rows, as they were.
  views.ShowTodayErrorLog();
  EXPECT_EQ(g_nCategory, CAT_DOWNLOADED_TODAY);
  EXPECT_EQ(views.CurrentLog(), "");
  EXPECT_TRUE(views.ShowsDayFile(now, ".sog"));
}

// The log and every row are gone before the delete; it must not create the file again.
TEST_F(LogViewsTest, DeleteWithNoRowSelectedLeavesAVanishedLogAlone) {
  dir.Write("Log/2004-5-12.sog", SuccessRecord("01:00:00", "http://h/a.jpg", "/p/a.jpg", false));
  engine->ShowSuccessLog("2004-5-12.sog");
  std::remove(dir.File("Log/2004-5-12.sog").c_str());
  host.list.DeleteAllItems();
  engine->OnCommand(ID_DELETE);
  EXPECT_FALSE(FileExists(dir.File("Log/2004-5-12.sog")));
}

// Addresses longer than a record's field: the record holds the first 159
// bytes, the day's companion file the whole address, and the views show it
// whole; a companion line that is missing, damaged or does not continue its
// record leaves the record's own field.
TEST_F(LogViewsTest, LongAddressesAreShownWholeFromTheCompanionFile) {
  const std::tm day = LocalNow();
  auto taskOf = [](const std::string& url, const std::string& path) {
    auto task = MakePictureTask(url);
    CopyBounded(task->m_szLocalPath, path);
    return task;
  };
  auto longUrl = [](char fill) { return "http://h/" + std::string(URL_MAX_LENGTH - 13, fill) + ".jpg"; };
  const std::string a = longUrl('a'), b = longUrl('b'), c = longUrl('c'), d = longUrl('d');
  // The return is the new record's 1-based index; the short address at index 2 gets no companion
  // line.
  ASSERT_EQ(AppendSuccessLog(*taskOf(a, "/p/a.jpg"), day), 1);
  ASSERT_EQ(AppendSuccessLog(*taskOf("http://h/short.jpg", "/p/s.jpg"), day), 2);
  ASSERT_EQ(AppendSuccessLog(*taskOf(b, "/p/b.jpg"), day), 3);
  ASSERT_EQ(AppendSuccessLog(*taskOf(c, "/p/c.jpg"), day), 4);
  ASSERT_EQ(AppendErrorLog(*taskOf(d, "/p/d.jpg"), 12, day), 1);

  const std::string sog = "Log/" + LogFileName(day, ".sog");
  const std::string sol = "Log/" + LogFileName(day, ".sol");
  // One "index<TAB>address<LF>" line per long address, in append order.
  EXPECT_EQ(dir.Read(sol), "1\t" + a + "\n3\t" + b + "\n4\t" + c + "\n");
  EXPECT_EQ(dir.Read("Log/" + LogFileName(day, ".eol")), "1\t" + d + "\n");
  // The records stay as they ever were: the field holds the address cut to it.
  EXPECT_EQ(dir.Read(sog).substr(10, 160), a.substr(0, 159) + '\0');

  engine->ShowTodaySuccessLog();
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{4, 3, 2, 1}));
  EXPECT_EQ(host.list.GetItemText(0, 2), c);
  EXPECT_EQ(host.list.GetItemText(1, 2), b);
  EXPECT_EQ(host.list.GetItemText(2, 2), "http://h/short.jpg");
  EXPECT_EQ(host.list.GetItemText(3, 2), a);
  engine->ShowTodayErrorLog();
  EXPECT_EQ(host.list.GetItemText(0, 3), d);

  // Deleting a row keeps its companion line: the index still names it.
  engine->ShowSuccessLog(LogFileName(day, ".sog"));
  // Rows are {4, 3, 2, 1}, so row 3 is record 1.
  host.list.rows[3].selected = true;
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(dir.Read(sol), "1\t" + a + "\n3\t" + b + "\n4\t" + c + "\n");

  // Damaged lines are passed over and what follows them still reads; a line
  // that does not continue its record's field, or one cut short at the end,
  // leaves that record's own field.
  dir.Write(sol, "x\tjunk\n\t\n3\thttp://elsewhere/" + std::string(2000, 'e') + "\n4\t" + c + "\n2\t" + c +
                     "\n3\t" + b.substr(0, 500));
  engine->ShowSuccessLog(LogFileName(day, ".sog"));
  EXPECT_EQ(host.list.GetItemText(0, 2), c);
  EXPECT_EQ(host.list.GetItemText(1, 2), b.substr(0, 159));
  EXPECT_EQ(host.list.GetItemText(2, 2), "http://h/short.jpg") << "a line for a record that fits changes nothing";
  // A companion that is gone altogether: every record shows its field.
  std::remove(dir.File(sol).c_str());
  // The companion was removed, so record 4 falls back to its 159-byte field.
  engine->ShowSuccessLog(LogFileName(day, ".sog"));
  EXPECT_EQ(host.list.GetItemText(0, 2), c.substr(0, 159));
}

// The next line after one a crash left unfinished starts on a line of its own.
TEST_F(LogViewsTest, ACompanionLineLeftUnfinishedDoesNotSwallowTheNext) {
  const std::tm day = LocalNow();
  const std::string url = "http://h/" + std::string(300, 'u') + ".jpg";
  // A companion line left without its line feed, as if a write stopped partway.
  dir.Write("Log/" + LogFileName(day, ".sol"), "7\thttp://h/cut-by-a-cra");
  auto task = MakePictureTask(url);
  ASSERT_EQ(AppendSuccessLog(*task, day), 1);
  // The append starts its own line with a line feed first, so the unfinished line does not absorb
  // it.
  EXPECT_EQ(dir.Read("Log/" + LogFileName(day, ".sol")), "7\thttp://h/cut-by-a-cra\n1\t" + url + "\n");
  engine->ShowTodaySuccessLog();
  EXPECT_EQ(host.list.GetItemText(0, 2), url);
}
