// Delete on a downloaded or failed picture's row moves the picture into the
// desktop's trash, from where the user can take it back; where no trash can
// be had, the picture is removed for good. The preview lets go of it either way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <memory>

#include "app/frame/MainFrame.h"
#include "core/Category.h"
#include "core/PictureTask.h"
#include "engine/DownloadEngine.h"
#include "files/DownloadLog.h"
#include "settings/Settings.h"
#include "support/PictureFiles.h"
#include "support/ScopedEnv.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/UrlListView.h"

namespace {

constexpr int kNetworkError = 12;

enum class Trash { kUsable, kNone };

struct Case {
  const char* name;
  bool success;  // the Downloaded view, else the Error view
  Trash trash;
};

class DeleteToTrashTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    g_nCategory = CAT_DOWNLOAD;
    m_frame = std::make_unique<CMainFrame>(m_dir.path());
    m_frame->show();
    QApplication::processEvents();
  }
  void TearDown() override { m_frame.reset(); }

  // A picture in the program directory and today's record of it.
  std::string LoggedPicture(const std::string& name, bool success) {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(SavePicture(PatternImage(40, 30), path, "JPG"));
    auto task = MakePictureTask("http://127.0.0.1:9/" + name);
    std::strncpy(task->m_szLocalPath, path.c_str(), PATH_BUFFER_SIZE - 1);
    const int index = success ? AppendSuccessLog(*task, LocalNow()) : AppendErrorLog(*task, kNetworkError, LocalNow());
    EXPECT_GT(index, 0);
    return path;
  }

  void PressDelete() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(m_frame->ListView(), &press);
  }

  QTemporaryDir m_root;
  TempProgramDir m_dir;
  std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace

TEST_P(DeleteToTrashTest, TheRowsPictureGoesToTheTrashOrForGood) {
  const Case& c = GetParam();
  const QString root = m_root.path();
  // A data folder of the test's own; for "no trash" a plain file stands where
  // the folder would be, so that no Trash folder can be made in it.
  const QString data = root + "/data";
  if (c.trash == Trash::kUsable)
    ASSERT_TRUE(QDir().mkpath(data));
  else
    WriteFileBytes(data.toStdString(), "not a folder");
  ScopedEnv home("HOME", root.toStdString());
  ScopedEnv xdgData("XDG_DATA_HOME", data.toStdString());

  const std::string kept = LoggedPicture("kept.jpg", c.success);
  const std::string path = LoggedPicture("caf\xC3\xA9 photo.jpg", c.success);
  if (c.success)
    m_frame->Engine()->ShowTodaySuccessLog();
  else
    m_frame->Engine()->ShowTodayErrorLog();
  CUrlListView& list = *m_frame->ListView();
  ASSERT_EQ(list.GetItemCount(), 2);
  const int pathColumn = c.success ? 1 : 2;
  ASSERT_EQ(list.GetItemText(0, pathColumn), path) << "newest on top";
  list.SelectItem(0);
  m_frame->PreviewFile(path);
  ASSERT_EQ(m_frame->ImageView()->GetPicturePath(), path);

  const std::string bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  PressDelete();
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(FileExists(kept)) << "only the selected row's picture";
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_TRUE(m_frame->ImageView()->GetPicturePath().empty()) << "the preview let go of it";

  const QString trashed = data + "/Trash/files/" + QString::fromUtf8("caf\xC3\xA9 photo.jpg");
  const QString info = data + "/Trash/info/" + QString::fromUtf8("caf\xC3\xA9 photo.jpg") + ".trashinfo";
  if (c.trash == Trash::kUsable) {
    // As a file manager keeps it: the very bytes, and where they came from, to be put back.
    EXPECT_EQ(ReadFileBytes(trashed.toStdString()), bytes);
    const std::string record = ReadFileBytes(info.toStdString());
    EXPECT_EQ(record.rfind("[Trash Info]\n", 0), 0u) << record;
    // Where it came from (the standard asks for percent-encoding, which readers undo; Qt 6.4 writes it plain).
    const size_t at = record.find("\nPath=");
    ASSERT_NE(at, std::string::npos) << record;
    const std::string written = record.substr(at + 6, record.find('\n', at + 6) - (at + 6));
    EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(written)).toStdString(), path);
    EXPECT_NE(record.find("DeletionDate="), std::string::npos) << record;
  } else {
    EXPECT_FALSE(QFile::exists(trashed));
  }

  // The record is marked deleted: the view shown again lists only the other picture.
  g_nCategory = CAT_DOWNLOAD;
  if (c.success)
    m_frame->Engine()->ShowTodaySuccessLog();
  else
    m_frame->Engine()->ShowTodayErrorLog();
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, pathColumn), kept);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeleteToTrashTest,
                         ::testing::Values(Case{"DownloadedToTrash", true, Trash::kUsable},
                                           Case{"ErrorToTrash", false, Trash::kUsable},
                                           Case{"DownloadedWithoutTrash", true, Trash::kNone},
                                           Case{"ErrorWithoutTrash", false, Trash::kNone}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
