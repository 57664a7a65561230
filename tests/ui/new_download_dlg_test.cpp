// The New Download dialog and its controls, on real widgets with a temporary
// program directory and a recording main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "support/MessageRecorder.h"
#include "support/TempProgramDir.h"
#include "settings/Settings.h"
#include "engine/PageQueue.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "ui/IconButton.h"
#include "ui/ListBoxEx.h"
#include "ui/NewDownloadDlg.h"
#include "ui/NewDownloadPage.h"
#include "ui/NumberEdit.h"
#include "ui/ResourceIcons.h"
#include "ui/TabPageCtrl.h"

namespace {

// Answers every modal box that comes up while it lives, remembering what it said.
class ModalAnswerer {
 public:
  // handle gets each modal widget once; by default a message box is closed.
  explicit ModalAnswerer(std::function<void(QWidget*)> handle = {}) : m_handle(std::move(handle)) {
    // Polls on a 10 ms timer because a modal box runs its own event loop inside the call that
    // opened it. The timeouts are delivered inside that nested loop, so the box is answered while
    // the test is still blocked in the click.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // The "answered" property marks a widget already handled, so a box still up on a later tick,
      // for example while it closes, is neither recorded nor answered twice.
      if (!modal || modal->property("answered").toBool()) return;
      modal->setProperty("answered", true);
      // Only message boxes are recorded; any other modal, such as a folder chooser, reaches the
      // handler without adding to texts, captions or icons.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        texts.push_back(box->text());
        captions.push_back(box->windowTitle());
        icons.push_back(box->icon());
      }
      // With a handler given, closing the modal is left to it. Without one, done(0) ends any
      // QDialog, which hands control back to the code that opened it.
      if (m_handle)
        m_handle(modal);
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(0);
    });
    // Because the timer starts in the constructor, every box raised while the object lives is
    // answered. Destroying the object destroys the timer and ends the polling.
    m_timer.start(10);
  }

  // The three vectors grow in step, one entry per message box, in the order the boxes appeared.
  std::vector<QString> texts;
  std::vector<QString> captions;
  std::vector<QMessageBox::Icon> icons;

 private:
  std::function<void(QWidget*)> m_handle;
  QTimer m_timer;
};

class NewDownloadDlgTest : public ::testing::Test {
 protected:
  // g_PageQueue is global, so it is emptied before and after each test to keep queued pages from
  // passing between tests.
  void SetUp() override { g_PageQueue.clear(); }
  // The dialog is destroyed first, then the globals it may have touched are put back.
  // g_bModernPictures goes back to 1 because address cases change it.
  void TearDown() override {
    dlg.reset();
    g_PageQueue.clear();
    g_bModernPictures = 1;
  }

  void Open(const std::string& picUrl = {}, const std::string& pageUrl = {}) {
    // The recorder is the parent, so messages the dialog sends to its main window arrive in
    // mainWindow.messages.
    dlg = std::make_unique<CNewDownloadDlg>(picUrl, pageUrl, &mainWindow);
    dlg->show();
    dlg->activateWindow();
    // The later checks compare focusWidget and send key clicks, and both need the dialog to be the
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  }

  template <typename T>
  T* Control(const char* name) const {
    // Controls are found by object name, which here is the resource identifier's name. A missing
    // control records a failure naming it and yields null.
    T* control = dlg->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // What the main window has received so far.
  const std::vector<RecordedMessage>& Posted() {
    // Pending posted events are delivered first, so messages that were posted rather than sent are
    // in the vector before it is read.
    QCoreApplication::sendPostedEvents(&mainWindow);
    return mainWindow.messages;
  }

  // Confirms the dialog; true when it closed accepted.
  bool Confirm() {
    Control<QPushButton>("IDOK")->click();
    // Both parts are needed. A refused confirmation leaves the dialog visible, and a hidden dialog
    // whose result is not Accepted was not confirmed.
    return !dlg->isVisible() && dlg->result() == QDialog::Accepted;
  }

  // The settings as the next start of the program reads them.
  void ReloadSettings() {
    // Settings are cleared before loading, so every value comes from the Conf.ini in the temporary
    // directory. The program directory is set after the reset so the load reads from there.
    ResetSettings();
    SetProgramDir(dir.path());
    LoadSettings();
  }

  // Lists the folder combo's texts from top to bottom, the order in which the tests expect folders
  // to be kept.
  std::vector<QString> SaveToItems() const {
    QComboBox* combo = Control<QComboBox>("IDC_SAVE_TO");
    std::vector<QString> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i));
    return out;
  }

  TempProgramDir dir;
  MessageRecorder mainWindow;
  std::unique_ptr<CNewDownloadDlg> dlg;
};

// ---------------------------------------------------------------------------
// Addresses

struct AddressCase {
  // Used as the test name's suffix, so each case needs a distinct identifier.
  const char* name;
  std::string picUrl;
  std::string pageUrl;
  std::string postedPicture;  // the task's address when a picture is posted
  std::string queuedPage;     // the page queued when a page is posted
  // Null means the confirmation is expected to succeed.
  const char* refusedField;   // the field selected and focused when refused
  int modernPictures = 1;     // ModernPictures: 0 keeps to the original picture formats
};

// Each AddressCase runs as its own test on the fixture.
class AddressTest : public NewDownloadDlgTest, public ::testing::WithParamInterface<AddressCase> {};

std::string Padded(const std::string& head, size_t length, const std::string& tail) {
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST_P(AddressTest, PostsOrRefuses) {
  const AddressCase& c = GetParam();
  // Set before Open so the dialog's checks see the switch this case asks for.
  g_bModernPictures = c.modernPictures;
  Open(c.picUrl, c.pageUrl);
  const bool closed = Confirm();
  const auto& posted = Posted();

  // On a refusal the dialog stays up with nothing posted or queued. The offending field is focused
  // with all its text selected, and no Conf.ini is written.
  if (c.refusedField) {
    EXPECT_FALSE(closed);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(g_PageQueue.empty());
    auto* field = Control<QLineEdit>(c.refusedField);
    EXPECT_EQ(dlg->focusWidget(), field);
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("Conf.ini")))) << "nothing saved";
    return;
  }

  // Every accepted confirmation writes the settings, even when neither address leads to a post.
  EXPECT_TRUE(closed);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("Conf.ini")))) << "settings saved";
  if (!c.postedPicture.empty()) {
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_PICTURE_FOUND);
    EXPECT_EQ(posted[0].wParam, 0u);
    // lParam carries a pointer to the task. Width, height and size are still zero because nothing
    // about the picture has been fetched.
    const auto* task = reinterpret_cast<const PictureTask*>(posted[0].lParam);
    EXPECT_EQ(task->Url(), c.postedPicture);
    EXPECT_EQ(task->m_nWidth, 0);
    EXPECT_EQ(task->m_nHeight, 0);
    EXPECT_EQ(task->m_nSizeKB, 0);
    EXPECT_TRUE(g_PageQueue.empty());
  } else if (!c.queuedPage.empty()) {
    ASSERT_EQ(posted.size(), 1u);
    // A page is handed over through g_PageQueue, and the message itself carries no parameters.
    EXPECT_EQ(posted[0].message, WM_PAGE_QUEUE);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);
    EXPECT_EQ(g_PageQueue, std::deque<std::string>{c.queuedPage});
  } else {
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(g_PageQueue.empty());
  }
}

// Each constant is exactly as long as its name says: 2047 characters is accepted for both pictures
// and pages, and one more is refused.
const std::string kPic2047 = Padded("http://h/", 2047, ".jpg");
const std::string kPic2048 = Padded("http://h/", 2048, ".jpg");
const std::string kPage2047 = Padded("http://h/", 2047, ".html");
const std::string kPage2048 = Padded("http://h/", 2048, ".html");

// The cases cover trimming, the case of the extension, and extensions found in a query or folder
// but not in the host. They also cover the required scheme, the picture taking precedence over the
// page, and the length limit. Cases with modernPictures 0 check the narrower set of extensions.
INSTANTIATE_TEST_SUITE_P(
    Rules, AddressTest,
    ::testing::Values(
        AddressCase{"Jpg", "http://h/a.jpg", "", "http://h/a.jpg", "", nullptr},
        AddressCase{"UpperJPEGTrimmed", " \thttp://h/a.JPEG  ", "", "http://h/a.JPEG", "", nullptr},
        AddressCase{"BmpInQuery", "http://h/show?f=a.bmp", "", "http://h/show?f=a.bmp", "", nullptr},
        AddressCase{"GifInFolderName", "http://h/x.gif/pic", "", "http://h/x.gif/pic", "", nullptr},
        AddressCase{"MixedCaseJpgRefusedAsOriginally", "http://h/a.Jpg", "", "", "", "IDC_PIC_URL", 0},
        AddressCase{"PngRefusedAsOriginally", "http://h/a.png", "", "", "", "IDC_PIC_URL", 0},
        AddressCase{"MixedCaseJpg", "http://h/a.Jpg", "", "http://h/a.Jpg", "", nullptr},
        AddressCase{"Png", "http://h/a.png", "", "http://h/a.png", "", nullptr},
        AddressCase{"WebpWithQuery", "https://h/a.WEBP?w=640", "", "https://h/a.WEBP?w=640", "", nullptr},
        AddressCase{"Avif", "http://h/a.avif", "", "http://h/a.avif", "", nullptr},
        AddressCase{"Svg", "http://h/logo.svg", "", "http://h/logo.svg", "", nullptr},
        AddressCase{"Jfif", "http://h/a.jfif", "", "http://h/a.jfif", "", nullptr},
        AddressCase{"Ico", "http://h/favicon.ICO", "", "http://h/favicon.ICO", "", nullptr},
        AddressCase{"IconIsNoIcoRefused", "http://h/a.icon", "", "", "", "IDC_PIC_URL"},
        AddressCase{"ExtensionOnlyInHostRefused", "http://a.jpg.h.com/pic", "", "", "", "IDC_PIC_URL"},
        AddressCase{"TodaysExtensionOnlyInHostRefused", "http://a.png.h.com/pic", "", "", "", "IDC_PIC_URL"},
        AddressCase{"NoSchemeRefused", "h.com/a.jpg", "", "", "", "IDC_PIC_URL"},
        AddressCase{"PictureWinsOverPage", "http://h/a.gif", "http://h/p.html", "http://h/a.gif", "", nullptr},
        // A refused picture does not fall back to the page.
        AddressCase{"RefusedPictureKeepsPageBack", "http://h/a.png", "http://h/p.html", "", "", "IDC_PIC_URL", 0},
        AddressCase{"Page", "", " http://h/p.html ", "", "http://h/p.html", nullptr},
        AddressCase{"PageWithoutSchemeRefused", "", "h/p.html", "", "", "IDC_FROM_PAGE"},
        AddressCase{"BothEmptyOnlySaves", "  ", "", "", "", nullptr},
        AddressCase{"Picture2047Posted", kPic2047, "", kPic2047, "", nullptr},
        AddressCase{"Picture2048Refused", kPic2048, "", "", "", "IDC_PIC_URL"},
        AddressCase{"Page2047Queued", "", kPage2047, "", kPage2047, nullptr},
        AddressCase{"Page2048Refused", "", kPage2048, "", "", "IDC_FROM_PAGE"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Size limits

TEST_F(NewDownloadDlgTest, MaxBelowMinKeepsTheDialogOpenButThePostStands) {
  // A picture address is given so that a post happens before the size limits are checked.
  Open("http://h/a.jpg");
  auto* minEdit = Control<CNumberEdit>("IDC_MIN_SIZE");
  auto* maxEdit = Control<CNumberEdit>("IDC_MAX_SIZE");
  minEdit->setText("100");
  maxEdit->setText("99");
  {
    // Records and closes the one information box that the refused confirmation raises.
    ModalAnswerer answerer;
    EXPECT_FALSE(Confirm());
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], "The max picture size is less than min size!");
    EXPECT_EQ(answerer.captions[0], "Corvidane");
    EXPECT_EQ(answerer.icons[0], QMessageBox::Information);
  }
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->focusWidget(), maxEdit);
  EXPECT_EQ(maxEdit->selectedText(), "99");
  EXPECT_EQ(Posted().size(), 1u) << "the picture went before the sizes were checked";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("Conf.ini"))));
  // The refused confirmation leaves g_nMaxSize at 5000 and writes no file, so the limits are
  // stored only once every check has passed.
  EXPECT_EQ(g_nMaxSize, 5000u);

  // Equal limits pass; the second confirmation posts the picture again.
  maxEdit->setText("100");
  // With max equal to min the check passes. The picture is posted a second time, so the recorder
  // then holds two messages.
  EXPECT_TRUE(Confirm());
  EXPECT_EQ(Posted().size(), 2u);
  EXPECT_EQ(g_nMinSize, 100u);
  EXPECT_EQ(g_nMaxSize, 100u);
  // Reloading from Conf.ini shows that the accepted limits were written, not only kept in the
  // globals.
  ReloadSettings();
  EXPECT_EQ(g_nMinSize, 100u);
  EXPECT_EQ(g_nMaxSize, 100u);
}

// The width and height limits beside the sizes: shown, refused when a
// maximum (0 is none) is below its minimum, else written to [Settings].
TEST_F(NewDownloadDlgTest, DimensionLimitsShowRefuseAndWrite) {
  // Non-default values are set first, so the fields can be shown to reflect the globals.
  g_nMinWidth = 200;
  g_nMaxHeight = 3000;
  Open();
  const struct {
    const char* name;
    uint32_t* value;
    const char* key;
  } fields[] = {{"IDC_MIN_WIDTH", &g_nMinWidth, "MinWidth"},
                {"IDC_MIN_HEIGHT", &g_nMinHeight, "MinHeight"},
                {"IDC_MAX_WIDTH", &g_nMaxWidth, "MaxWidth"},
                {"IDC_MAX_HEIGHT", &g_nMaxHeight, "MaxHeight"}};
  // Each field's value must equal its global when the dialog opens.
  for (const auto& f : fields) EXPECT_EQ(Control<CNumberEdit>(f.name)->GetValue(), *f.value) << f.name;

  const struct {
    const char* min;
    const char* max;
    const char* minText;
    const char* maxText;
    const char* message;  // empty: accepted
  } cases[] = {
      {"IDC_MIN_WIDTH", "IDC_MAX_WIDTH", "300", "299", "The max picture width is less than min width!"},
      {"IDC_MIN_HEIGHT", "IDC_MAX_HEIGHT", "50", "49", "The max picture height is less than min height!"},
      {"IDC_MIN_WIDTH", "IDC_MAX_WIDTH", "300", "0", ""},
      {"IDC_MIN_HEIGHT", "IDC_MAX_HEIGHT", "50", "50", ""},
  };
  // Traced: width 300/299 is refused and max width is set to 0. Height 50/49 is refused and max
  // height is set to 0. Width 300/0 is accepted because 0 means no maximum, which closes the
  // dialog. The loop then reopens it for height 50/50, which is accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.min) + "=" + c.minText + " " + c.max + "=" + c.maxText);
    // An accepted case resets dlg, so the next case opens a fresh dialog that shows the globals
    // just written.
    if (!dlg) Open();
    Control<CNumberEdit>(c.min)->setText(c.minText);
    Control<CNumberEdit>(c.max)->setText(c.maxText);
    ModalAnswerer answerer;
    const bool confirmed = Confirm();
    // An empty message string means the case must be accepted.
    EXPECT_EQ(confirmed, *c.message == 0);
    if (confirmed) {
      dlg.reset();
      continue;
    }
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], c.message);
    EXPECT_EQ(dlg->focusWidget(), Control<CNumberEdit>(c.max));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("Conf.ini")))) << "nothing written";
    // Setting the refused maximum to 0 keeps this pair from refusing the next case's confirmation.
    Control<CNumberEdit>(c.max)->setText("0");
  }
  // After reloading, the values are those of the last accepted confirmation: min width 300 with no
  // max, and height held between 50 and 50.
  ReloadSettings();
  EXPECT_EQ(g_nMinWidth, 300u);
  EXPECT_EQ(g_nMaxWidth, 0u);
  EXPECT_EQ(g_nMinHeight, 50u);
  EXPECT_EQ(g_nMaxHeight, 50u);
}

TEST_F(NewDownloadDlgTest, OpensWithTheSettingsAndWritesThemBack) {
  g_nMinSize = 7;
  // The largest 32-bit value, to check that the field shows it and writes it back unchanged.
  g_nMaxSize = 4294967295u;
  g_bShowWin = 0;
  Open("http://h/p.gif", "http://h/page");
  EXPECT_EQ(dlg->windowTitle(), "Download New Pictures");
  EXPECT_EQ(Control<QLineEdit>("IDC_PIC_URL")->text(), "http://h/p.gif");
  EXPECT_EQ(Control<QLineEdit>("IDC_FROM_PAGE")->text(), "http://h/page");
  EXPECT_EQ(Control<CNumberEdit>("IDC_MIN_SIZE")->text(), "7");
  EXPECT_EQ(Control<CNumberEdit>("IDC_MAX_SIZE")->text(), "4294967295");
  // The first folder in the list is the one selected when the dialog opens.
  EXPECT_EQ(Control<QComboBox>("IDC_SAVE_TO")->currentIndex(), 0);
  auto* showWin = Control<QCheckBox>("IDC_SHOW_WIN");
  EXPECT_FALSE(showWin->isChecked());
  EXPECT_EQ(dlg->TabCtrl()->TabBar()->tabText(0), "Settings");
  // The picture address field takes the focus on opening.
  EXPECT_EQ(dlg->focusWidget(), Control<QLineEdit>("IDC_PIC_URL"));

  Control<CNumberEdit>("IDC_MIN_SIZE")->clear();  // an emptied field reads as 0
  showWin->setChecked(true);
  // The reload proves the emptied minimum was stored as 0, the maximum was kept, and the ticked
  // box was written as 1.
  EXPECT_TRUE(Confirm());
  ReloadSettings();
  EXPECT_EQ(g_nMinSize, 0u);
  EXPECT_EQ(g_nMaxSize, 4294967295u);
  EXPECT_EQ(g_bShowWin, 1);
}

TEST_F(NewDownloadDlgTest, CancelChangesNothing) {
  Open("http://h/a.jpg", "http://h/p.html");
  Control<CNumberEdit>("IDC_MIN_SIZE")->setText("1");
  // Cancel posts nothing, queues nothing and writes no Conf.ini, even with both addresses filled
  // in and a field changed.
  Control<QPushButton>("IDCANCEL")->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(g_PageQueue.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("Conf.ini"))));
}

// ---------------------------------------------------------------------------
// "Save to:"

class SaveToTest : public NewDownloadDlgTest {
 protected:
  void SetUp() override {
    NewDownloadDlgTest::SetUp();
    // Five folders fill every slot of the list, so adding a new one must drop the last.
    g_strOutputDir = {Folder("f1"), Folder("f2"), Folder("f3"), Folder("f4"), Folder("f5")};
    Open();
  }

  // A folder that can be made: in the program directory.
  std::string Folder(const char* name) const { return dir.path() + name; }
  // Turns folder names into the QStrings the combo shows, so whole lists can be compared.
  std::vector<QString> Folders(std::initializer_list<const char*> names) const {
    std::vector<QString> out;
    for (const char* name : names) out.push_back(QString::fromStdString(Folder(name)));
    return out;
  }
};

TEST_F(SaveToTest, ChoosingAFolderMovesItToTheTop) {
  QComboBox* combo = Control<QComboBox>("IDC_SAVE_TO");
  // Emitting activated stands in for picking from the popup. The chosen folder moves to index 0
  // and the others keep their order.
  emit combo->activated(2);  // the user picks the third folder
  EXPECT_EQ(SaveToItems(), Folders({"f3", "f1", "f2", "f4", "f5"}));
  EXPECT_EQ(combo->currentIndex(), 0);

  EXPECT_TRUE(Confirm());
  // The reload checks that the new order is what gets written, slot by slot.
  ReloadSettings();
  EXPECT_EQ(g_strOutputDir,
            (std::array<std::string, 5>{Folder("f3"), Folder("f1"), Folder("f2"), Folder("f4"), Folder("f5")}));
}

TEST_F(SaveToTest, BrowsedFolderGoesOnTop) {
  CNewDownloadPage* page = dlg->Page();
  page->UseChosenFolder(Folders({"f4"})[0]);  // already listed: moves up, nothing lost
  EXPECT_EQ(SaveToItems(), Folders({"f4", "f1", "f2", "f3", "f5"}));
  page->UseChosenFolder(Folders({"F1"})[0]);  // the comparison minds case: a new folder
  page->UseChosenFolder(Folders({"new"})[0]);  // new: the last folder goes
  // Traced: f4 moves up, giving f4 f1 f2 f3 f5. F1 is new, so f5 drops out, giving F1 f4 f1 f2 f3.
  // "new" then drops f3, giving new F1 f4 f1 f2.
  EXPECT_EQ(SaveToItems(), Folders({"new", "F1", "f4", "f1", "f2"}));
  EXPECT_EQ(Control<QComboBox>("IDC_SAVE_TO")->currentIndex(), 0);
}

// A folder is taken when it is an absolute path to a folder that is there or
// can be made; its length does not matter up to the 259 characters it is kept in.
TEST_F(SaveToTest, FolderRule) {
  QTemporaryDir scratch;
  // cleanPath drops any trailing separator, so base.size() counts exactly the characters before
  // the added slash.
  const QString base = QDir::cleanPath(scratch.path());
  // One real folder and one plain file, so that a folder can be told from a file at the same
  // place.
  ASSERT_TRUE(QDir(base).mkdir("there"));
  QFile file(base + "/file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  const QString cannot = QStringLiteral("Cannot select the folders!");
  const QString invalid = QStringLiteral("You must select a valid folder");
  struct Case {
    QString path;
    QString message;  // empty: taken
  } cases[] = {
      {"", cannot},
      {"/", {}},
      {base + "/there", {}},
      {base + "/new/deeper", {}},
      {"a", invalid},
      {"f1/x", invalid},
      {base + "/file", invalid},
      {base + "/file/sub", invalid},
      {base + "/" + QString(258 - base.size(), 'x'), {}},
      {base + "/" + QString(259 - base.size(), 'x'), invalid},
  };
  // The last two paths are base, a slash, then 258 - base.size() or 259 - base.size() letters.
  // That makes 259 and 260 characters in all: the first fits and the second is refused.
  for (const Case& c : cases) {
    // A refused folder must leave the list exactly as it was, so the items are taken before each
    // attempt.
    const std::vector<QString> before = SaveToItems();
    ModalAnswerer answerer;
    dlg->Page()->UseChosenFolder(c.path);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(answerer.texts.empty()) << c.path.toStdString();
      // A folder that is taken goes to the top exactly as given.
      EXPECT_EQ(SaveToItems().front(), c.path);
    } else {
      EXPECT_EQ(answerer.texts, std::vector<QString>{c.message}) << c.path.toStdString();
      EXPECT_EQ(answerer.captions, std::vector<QString>{"Corvidane"});
      EXPECT_EQ(SaveToItems(), before) << c.path.toStdString();
    }
  }
}

TEST_F(SaveToTest, FolderChooser) {
  QTemporaryDir pictures;
  const QString chosen = QDir::cleanPath(pictures.path());
  QString title;
  {
    // Cancel: nothing.
    ModalAnswerer answerer([&](QWidget* modal) {
      // The chooser's title is kept so it can be checked after the answerer is gone.
      title = modal->windowTitle();
      // Rejecting the chooser stands for Cancel, and the list must stay as it was.
      static_cast<QDialog*>(modal)->reject();
    });
    Control<QToolButton>("IDC_BROWSE")->click();
  }
  EXPECT_EQ(title, "Folder Selection");
  EXPECT_EQ(SaveToItems(), Folders({"f1", "f2", "f3", "f4", "f5"}));
  {
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* chooser = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(chooser, nullptr);
      // Setting the directory before accepting makes it the folder the chooser returns.
      chooser->setDirectory(chosen);
      static_cast<QDialog*>(chooser)->accept();  // QFileDialog::accept, as its Choose button does
    });
    Control<QToolButton>("IDC_BROWSE")->click();
    EXPECT_TRUE(answerer.texts.empty());
  }
  std::vector<QString> expected = Folders({"f1", "f2", "f3", "f4"});
  // The chosen folder goes on top and f5, the last one, is dropped.
  expected.insert(expected.begin(), chosen);
  EXPECT_EQ(SaveToItems(), expected);
}

// ---------------------------------------------------------------------------
// Keyword lists

TEST_F(NewDownloadDlgTest, KeywordEditsAreWrittenToTheFiles) {
  // Each line holds 1 or 0 for whether the keyword is active, then a tab, the keyword and CRLF.
  dir.Write("IncludeKey.ini", "1\tcat\r\n0\tdog\r\n1\tcow\r\n");
  dir.Write("ExcludeKey.ini", "1\tads\r\n");
  Open();
  auto* include = Control<CListBoxEx>("IDC_INCLUDE_LIST");
  auto* exclude = Control<CListBoxEx>("IDC_EXCLUDE_LIST");
  ASSERT_EQ(include->count(), 3);
  EXPECT_TRUE(include->IsChecked(0));
  EXPECT_FALSE(include->IsChecked(1));

  // A new keyword: typed and confirmed with Enter, it stays inactive.
  Control<QToolButton>("IDC_INCLUDE_ADD")->click();
  // The new keyword gets row 3, after the three that were loaded.
  ASSERT_EQ(include->EditItem(), 3);
  QTest::keyClicks(include->Editor(), "bird");
  QTest::keyClick(include->Editor(), Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible()) << "Enter in the editor does not confirm the dialog";
  // Another one given up with Escape while still empty.
  Control<QToolButton>("IDC_INCLUDE_ADD")->click();
  QTest::keyClick(include->Editor(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible()) << "Escape in the editor does not cancel the dialog";
  // An existing keyword edited, then given up with Escape.
  include->BeginEdit(1);
  // Escape discards the typed text, so dog stays as it was.
  QTest::keyClicks(include->Editor(), "wolf");
  QTest::keyClick(include->Editor(), Qt::Key_Escape);
  // An existing keyword cleared and confirmed: gone.
  include->BeginEdit(0);
  QTest::keyClick(include->Editor(), Qt::Key_Backspace);
  QTest::keyClick(include->Editor(), Qt::Key_Return);
  // The delete button removes the selected keyword.
  include->setCurrentRow(1);
  // Traced: after bird is added and cat is cleared away, the list is dog, cow, bird. Row 1 is cow,
  // which the delete button removes.
  Control<QToolButton>("IDC_INCLUDE_DELETE")->click();

  // Clicking add while a keyword is edited commits it and starts the next one.
  QTest::mouseClick(Control<QToolButton>("IDC_EXCLUDE_ADD"), Qt::LeftButton);
  QTest::keyClicks(exclude->Editor(), "tracker");
  QTest::mouseClick(Control<QToolButton>("IDC_EXCLUDE_ADD"), Qt::LeftButton);
  // The second click committed tracker at row 1 and opened row 2 for editing.
  ASSERT_EQ(exclude->EditItem(), 2);
  EXPECT_EQ(exclude->item(1)->text(), "tracker");
  // Only tracker is made active. spam, committed by the OK click, stays inactive.
  exclude->SetChecked(1, true);
  QTest::keyClicks(exclude->Editor(), "spam");
  // Still being edited when OK is clicked: the click takes the focus and the text counts.
  QTest::mouseClick(Control<QPushButton>("IDOK"), Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  // The files keep every keyword with its flag, in list order.
  EXPECT_EQ(dir.Read("IncludeKey.ini"), "0\tdog\r\n0\tbird\r\n");
  EXPECT_EQ(dir.Read("ExcludeKey.ini"), "1\tads\r\n1\ttracker\r\n0\tspam\r\n");
  // The globals hold only active keywords: no include keyword is active, and ads and tracker are
  // the active excludes.
  EXPECT_TRUE(g_IncludeKeys.empty());
  EXPECT_EQ(g_ExcludeKeys, (std::vector<std::string>{"ads", "tracker"}));
}

TEST_F(NewDownloadDlgTest, MissingIncludeFileKeepsTheExcludeEntries) {
  // The second line has a second tab, which stays part of the keyword. The list shows two entries
  // and the line is written back unchanged.
  const std::string exclude = "1\tads\r\n0\tfoo\tbar\r\n";
  dir.Write("ExcludeKey.ini", exclude);
  Open();
  EXPECT_EQ(Control<CListBoxEx>("IDC_INCLUDE_LIST")->count(), 0);
  ASSERT_EQ(Control<CListBoxEx>("IDC_EXCLUDE_LIST")->count(), 2);
  EXPECT_TRUE(Confirm());
  // A missing include file loads as an empty list and is written out as an empty file.
  EXPECT_EQ(dir.Read("IncludeKey.ini"), "");
  EXPECT_EQ(dir.Read("ExcludeKey.ini"), exclude);
}

// A folder in Conf.ini or a keyword written in another code page (0xE9 alone
// is no UTF-8) shows its odd byte as U+FFFD and is written back as it was.
TEST_F(NewDownloadDlgTest, BytesThatAreNoUtf8SurviveTheDialog) {
  const std::string folder = "/pictures/caf\xE9";
  // OutputDir2, OutputDir4 and OutputDir5 are absent.
  dir.Write("Conf.ini", "[Download]\r\nOutputDir1=" + folder + "\r\nOutputDir3=/x\xE9y\r\n");
  const std::string include = "1\tcaf\xE9\r\n0\t\xE9t\xE9\r\n";
  dir.Write("IncludeKey.ini", include);
  dir.Write("ExcludeKey.ini", "1\tna\xEFve\r\n");
  ReloadSettings();
  Open();
  // The odd byte shows as U+FFFD in the folder list.
  EXPECT_EQ(SaveToItems().front(), QStringLiteral("/pictures/caf") + QChar(0xFFFD));
  auto* includeList = Control<CListBoxEx>("IDC_INCLUDE_LIST");
  ASSERT_EQ(includeList->count(), 2);
  EXPECT_EQ(includeList->item(0)->text(), QStringLiteral("caf") + QChar(0xFFFD));
  // Confirmed in the editor without a change; the third folder chosen, which moves to the top.
  includeList->BeginEdit(1);
  // Confirming without a change must not replace the keyword's stored bytes with the replacement
  // character.
  QTest::keyClick(includeList->Editor(), Qt::Key_Return);
  // Index 2 holds the OutputDir3 folder.
  emit Control<QComboBox>("IDC_SAVE_TO")->activated(2);

  EXPECT_TRUE(Confirm());
  // Both keyword files come back byte for byte.
  EXPECT_EQ(dir.Read("IncludeKey.ini"), include);
  EXPECT_EQ(dir.Read("ExcludeKey.ini"), "1\tna\xEFve\r\n");
  EXPECT_EQ(g_IncludeKeys, std::vector<std::string>{"caf\xE9"});
  EXPECT_EQ(g_ExcludeKeys, std::vector<std::string>{"na\xEFve"});
  ReloadSettings();
  // Traced: the list opened as folder, program directory, the OutputDir3 folder, program
  // directory, program directory. Moving index 2 to the top gives this order, with the slots
  // Conf.ini left empty holding the program directory.
  EXPECT_EQ(g_strOutputDir, (std::array<std::string, 5>{"/x\xE9y", folder, dir.path(), dir.path(), dir.path()}));
}

// ---------------------------------------------------------------------------
// Enter and Escape

TEST_F(NewDownloadDlgTest, EnterAndEscapeInThePageNeitherConfirmNorCancel) {
  // One keyword gives the include list an item, so the keys reach a list that has something to act
  // on.
  dir.Write("IncludeKey.ini", "1\tcat\r\n");
  Open("http://h/a.jpg");
  for (const char* name : {"IDC_PIC_URL", "IDC_FROM_PAGE", "IDC_SAVE_TO", "IDC_BROWSE", "IDC_MIN_SIZE", "IDC_MAX_SIZE",
                           "IDC_INCLUDE_LIST", "IDC_INCLUDE_ADD", "IDC_EXCLUDE_DELETE", "IDC_EXCLUDE_LIST"}) {
    QWidget* control = Control<QWidget>(name);
    control->setFocus();
    // Return, Enter and Escape each go to every control, and none of them may close the dialog.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(control, key);
      ASSERT_TRUE(dlg->isVisible()) << name << " key " << key;
    }
  }
  // Nothing posted shows that no key confirmed the dialog, even without closing it.
  EXPECT_TRUE(Posted().empty());

  // Outside the page the dialog's own keys work: Escape on the check box cancels.
  QWidget* showWin = Control<QWidget>("IDC_SHOW_WIN");
  showWin->setFocus();
  // IDC_SHOW_WIN lies outside the page, where Escape reaches the dialog and rejects it.
  QTest::keyClick(showWin, Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// ---------------------------------------------------------------------------
// The reusable controls

TEST(NumberEditTest, OnlyDigitsGetIn) {
  CNumberEdit edit;
  edit.show();
  edit.setFocus();
  // Only digits are kept as typed: "1a2 -b3." becomes "123".
  QTest::keyClicks(&edit, "1a2 -b3.");
  EXPECT_EQ(edit.text(), "123");
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.GetValue(), 12u);

  QApplication::clipboard()->setText("4x");
  // A paste holding any non-digit is dropped whole. An all-digit paste is inserted at the cursor,
  // here the end.
  edit.paste();
  EXPECT_EQ(edit.text(), "12");
  QApplication::clipboard()->setText("45");
  edit.paste();
  EXPECT_EQ(edit.text(), "1245");

  edit.clear();
  EXPECT_EQ(edit.GetValue(), 0u);
  // SetValue and GetValue round-trip the full 32-bit range.
  edit.SetValue(4294967295u);
  EXPECT_EQ(edit.text(), "4294967295");
  EXPECT_EQ(edit.GetValue(), 4294967295u);
  edit.setText("99999999999");  // beyond 32 bits reads as the largest value, never wraps
  EXPECT_EQ(edit.GetValue(), 4294967295u);
}

TEST(TabPageCtrlTest, HoldsSixteenPages) {
  CTabPageCtrl tabs;
  for (int i = 0; i < CTabPageCtrl::MAX_PAGES; ++i)
    EXPECT_TRUE(tabs.AddPage(QString::number(i), new QLabel("page", &tabs), 100 + i));
  auto* extra = new QLabel("extra", &tabs);
  // The seventeenth page is refused. The label has tabs as its parent, so it is freed with them.
  EXPECT_FALSE(tabs.AddPage("17", extra, 200));
  tabs.Create();
  EXPECT_EQ(tabs.PageCount(), 16);
  EXPECT_EQ(tabs.TabBar()->count(), 16);
  EXPECT_EQ(tabs.PageResourceId(15), 115);
}

TEST(TabPageCtrlTest, PagesFollowClicksNotKeys) {
  CTabPageCtrl tabs;
  QWidget* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new QLabel(QString("page %1").arg(i));
    ASSERT_TRUE(tabs.AddPage(QString("Tab %1").arg(i), pages[i], 149));
  }
  tabs.Create();
  tabs.resize(400, 300);
  tabs.show();
  tabs.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
  EXPECT_EQ(tabs.ShownPage(), 0);
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());

  // The page sits under the tabs: left at the first tab, one pixel below it, 2 pixels to spare.
  const QRect firstTab = tabs.TabBar()->tabRect(0).translated(tabs.TabBar()->pos());
  // QRect::bottom is the tab's last row, so bottom() + 2 leaves a one-pixel gap. For a 400 by 300
  // control the page's right and bottom edges sit at 397 and 297.
  EXPECT_EQ(pages[0]->geometry(),
            QRect(QPoint(firstTab.left(), firstTab.bottom() + 2), QPoint(400 - 3, 300 - 3)));

  tabs.TabBar()->setFocus();
  // The arrow key moves the tab bar's current tab but does not change which page is shown.
  QTest::keyClick(tabs.TabBar(), Qt::Key_Right);
  EXPECT_EQ(tabs.TabBar()->currentIndex(), 1);
  EXPECT_EQ(tabs.ShownPage(), 0);
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());

  // A click at the centre of tab 2 shows page 2, in the same place page 0 had.
  QTest::mouseClick(tabs.TabBar(), Qt::LeftButton, {}, tabs.TabBar()->tabRect(2).center());
  EXPECT_EQ(tabs.ShownPage(), 2);
  EXPECT_TRUE(pages[2]->isVisible());
  EXPECT_FALSE(pages[0]->isVisible());
  EXPECT_EQ(pages[2]->geometry(), pages[0]->geometry());
}

TEST(IconButtonTest, LightensWhileHovered) {
  // In this sample each channel rises by 30 and is held at 255: 250 becomes 255, 10 becomes 40 and
  // 100 becomes 130.
  EXPECT_EQ(CIconButton::HoverColor(QColor(250, 10, 100)), QColor(255, 40, 130));
  CIconButton button(ResourceIcon(161), "Add a new keyword", "+");
  button.show();
  EXPECT_EQ(button.toolTip(), "Add a new keyword");
  const QColor base = button.palette().color(QPalette::Button);
  // Sending enter and leave events directly makes hovering predictable without moving the real
  // cursor.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(&button, &enter);
  // While hovered, the background is HoverColor of the palette's button colour; leaving restores
  // that colour.
  EXPECT_EQ(button.BackgroundColor(), CIconButton::HoverColor(base));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  EXPECT_EQ(button.BackgroundColor(), base);
}

}  // namespace
