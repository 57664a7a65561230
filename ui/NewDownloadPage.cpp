/*
 * Builds the "Settings" page, fills it from the global download settings and from the two keyword
 * files, and writes it all back when the dialog is confirmed. The dialog first calls
 * SubmitAddresses, then SaveDownloadSettings; both leave the page open on a refusal by returning
 * false. The "Save to:" list holds the output folders most recent first. Each item keeps the
 * folder's raw bytes beside its shown text, and FolderAt reads them back when saving or
 * reordering. Choosing an item, or browsing to a folder, moves that folder to the top and keeps
 * the list at five entries.
 */
#include "ui/NewDownloadPage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cerrno>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "engine/PageQueue.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/AddressRules.h"
#include "platform/PictureMessage.h"
#include "platform/UrlSplitter.h"
#include "resources/ResourceIds.h"
#include "ui/IconButton.h"
#include "ui/ListBoxEx.h"
#include "ui/NumberEdit.h"
#include "ui/ResourceIcons.h"

namespace {

const QString kCaption = QStringLiteral("Corvidane");
// The "Save to:" list always holds exactly this many folders. They are loaded from g_strOutputDir,
// saved back by index, and each change removes one item for each item it inserts.
constexpr int kOutputDirCount = 5;

// Snapshots a keyword list in row order, as each row's raw keyword bytes with its check state, in
// the form SaveKeywordLists takes.
std::vector<KeywordEntry> EntriesOf(const CListBoxEx* list) {
  std::vector<KeywordEntry> entries;
  for (int i = 0; i < list->count(); ++i) entries.push_back({list->ItemBytes(i), list->IsChecked(i)});
  return entries;
}

// A "Save to:" item keeps the folder's bytes as Conf.ini holds them beside the
// text shown, which cannot stand for a folder name that is no UTF-8.
constexpr int kFolderBytesRole = Qt::UserRole;

// The shown text is the bytes read as UTF-8, while the role keeps the exact bytes, so saving
// returns what was loaded even if the text cannot show it.
void InsertFolder(QComboBox* list, int index, const std::string& folder) {
  list->insertItem(index, QString::fromStdString(folder));
  list->setItemData(index, QByteArray::fromStdString(folder), kFolderBytesRole);
}

// Reads the stored bytes, not the shown text. An index without data gives an empty string.
std::string FolderAt(const QComboBox* list, int index) {
  return list->itemData(index, kFolderBytesRole).toByteArray().toStdString();
}

// An output folder is an absolute path to a folder that is there or can be
// made: its nearest existing ancestor is a folder that takes new entries.
bool IsUsableFolder(const std::string& path) {
  // Only absolute paths are considered; an empty or relative path is refused outright.
  if (path.empty() || path.front() != '/') return false;
  std::string probe = path;
  struct stat st {};
  // Walks up one component at a time while the path is missing. For example, "/home/u/pics/new"
  // with "new" absent stops at "/home/u/pics". Any error other than "no such entry", such as a
  // file where a folder should be, refuses the path.
  while (stat(probe.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    probe.erase(probe.find_last_of('/'));
    // Cutting "/pics" at its only slash leaves an empty string, so the walk goes on from the root
    // instead.
    if (probe.empty()) probe = "/";
  }
  // The path, or its nearest existing ancestor, must be a folder. An existing target needs no
  // further check. For a target still to be made, the ancestor must allow both writing and
  // searching, so the missing levels can be created inside it.
  if (!S_ISDIR(st.st_mode)) return false;
  return probe == path || access(probe.c_str(), W_OK | X_OK) == 0;
}

// Every message of the page uses the same fixed caption.
void Inform(QWidget* parent, const QString& text) { QMessageBox::information(parent, kCaption, text); }

}  // namespace

CNewDownloadPage::CNewDownloadPage(const std::string& picUrl, const std::string& pageUrl, QWidget* parent)
    : CTabPage(parent) {
  setObjectName(QStringLiteral("IDD_NEW_DOWNLOAD_PAGE"));

  m_pPicUrl = new QLineEdit(this);
  m_pPicUrl->setObjectName(QStringLiteral("IDC_PIC_URL"));
  m_pFromPage = new QLineEdit(this);
  m_pFromPage->setObjectName(QStringLiteral("IDC_FROM_PAGE"));
  m_pSaveTo = new QComboBox(this);
  m_pSaveTo->setObjectName(QStringLiteral("IDC_SAVE_TO"));
  m_pSaveTo->setEditable(false);
  m_pSaveTo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pSaveTo->setMinimumContentsLength(20);
  m_pSaveTo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  // Step 2 of the opening: the five icon buttons with their icons and tooltips.
  m_pBrowse = new CIconButton(ResourceIcon(IDI_BROWSE_FOLDER), QStringLiteral("Change the directory"),
                              QStringLiteral("..."), this);
  m_pBrowse->setObjectName(QStringLiteral("IDC_BROWSE"));
  m_pMinSize = new CNumberEdit(this);
  m_pMinSize->setObjectName(QStringLiteral("IDC_MIN_SIZE"));
  m_pMaxSize = new CNumberEdit(this);
  m_pMaxSize->setObjectName(QStringLiteral("IDC_MAX_SIZE"));
  // Ten digits hold any 32-bit value (4294967295), so each number field is ten zeros wide plus 12
  // pixels.
  const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12;
  m_pMinSize->setFixedWidth(numberWidth);
  m_pMaxSize->setFixedWidth(numberWidth);
  // The dimension limits, in pixels: 0 is none.
  const struct {
    CNumberEdit** edit;
    const char* name;
  } dimensionEdits[] = {{&m_pMinWidth, "IDC_MIN_WIDTH"},
                        {&m_pMinHeight, "IDC_MIN_HEIGHT"},
                        {&m_pMaxWidth, "IDC_MAX_WIDTH"},
                        {&m_pMaxHeight, "IDC_MAX_HEIGHT"}};
  // Fills each member through its pointer, so the four dimension edits get the same creation and
  // the same width as the size edits.
  for (const auto& d : dimensionEdits) {
    *d.edit = new CNumberEdit(this);
    (*d.edit)->setObjectName(QString::fromLatin1(d.name));
    (*d.edit)->setFixedWidth(numberWidth);
  }

  m_pIncludeList = new CListBoxEx(this);
  m_pIncludeList->setObjectName(QStringLiteral("IDC_INCLUDE_LIST"));
  m_pIncludeAdd = new CIconButton(ResourceIcon(IDI_ADD_KEYWORD), QStringLiteral("Add a new keyword"),
                                  QStringLiteral("+"), this);
  m_pIncludeAdd->setObjectName(QStringLiteral("IDC_INCLUDE_ADD"));
  m_pIncludeDelete = new CIconButton(ResourceIcon(IDI_DELETE_KEYWORD), QStringLiteral("Delete the keyword"),
                                     QStringLiteral("-"), this);
  m_pIncludeDelete->setObjectName(QStringLiteral("IDC_INCLUDE_DELETE"));
  m_pExcludeList = new CListBoxEx(this);
  m_pExcludeList->setObjectName(QStringLiteral("IDC_EXCLUDE_LIST"));
  m_pExcludeAdd = new CIconButton(ResourceIcon(IDI_ADD_KEYWORD), QStringLiteral("Add a new keyword"),
                                  QStringLiteral("+"), this);
  m_pExcludeAdd->setObjectName(QStringLiteral("IDC_EXCLUDE_ADD"));
  m_pExcludeDelete = new CIconButton(ResourceIcon(IDI_DELETE_KEYWORD), QStringLiteral("Delete the keyword"),
                                     QStringLiteral("-"), this);
  m_pExcludeDelete->setObjectName(QStringLiteral("IDC_EXCLUDE_DELETE"));

  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };

  // Addresses, folder and size limits: labels in one column, fields beside them.
  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(8);
  fields->addWidget(label(QStringLiteral("Pic URL:"), m_pPicUrl), 0, 0);
  fields->addWidget(m_pPicUrl, 0, 1);
  fields->addWidget(label(QStringLiteral("From page:"), m_pFromPage), 1, 0);
  fields->addWidget(m_pFromPage, 1, 1);
  fields->addWidget(label(QStringLiteral("Save to:"), m_pSaveTo), 2, 0);
  auto* saveRow = new QHBoxLayout;
  saveRow->setSpacing(4);
  saveRow->addWidget(m_pSaveTo, 1);
  saveRow->addWidget(m_pBrowse);
  fields->addLayout(saveRow, 2, 1);
  fields->addWidget(label(QStringLiteral("Min Size:"), m_pMinSize), 3, 0);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(4);
  sizeRow->addWidget(m_pMinSize);
  sizeRow->addWidget(new QLabel(QStringLiteral("K"), this));
  sizeRow->addSpacing(32);
  sizeRow->addWidget(label(QStringLiteral("Max Size:"), m_pMaxSize));
  sizeRow->addWidget(m_pMaxSize);
  sizeRow->addWidget(new QLabel(QStringLiteral("K"), this));
  sizeRow->addStretch(1);
  fields->addLayout(sizeRow, 3, 1);
  // Beside the size limits, laid out alike: minimum at the left, maximum at the right.
  auto dimensionRow = [&](int row, const QString& minText, CNumberEdit* min, const QString& maxText,
                          CNumberEdit* max) {
    fields->addWidget(label(minText, min), row, 0);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(min);
    line->addWidget(new QLabel(QStringLiteral("px"), this));
    line->addSpacing(32);
    line->addWidget(label(maxText, max));
    line->addWidget(max);
    line->addWidget(new QLabel(QStringLiteral("px"), this));
    line->addStretch(1);
    fields->addLayout(line, row, 1);
  };
  dimensionRow(4, QStringLiteral("Min Width:"), m_pMinWidth, QStringLiteral("Max Width:"), m_pMaxWidth);
  dimensionRow(5, QStringLiteral("Min Height:"), m_pMinHeight, QStringLiteral("Max Height:"), m_pMaxHeight);
  // Only the field column stretches, so extra width goes to the addresses and the folder list
  // while the labels keep their width.
  fields->setColumnStretch(1, 1);

  // A keyword list under its title, with its add and delete buttons at the right.
  auto keywordSection = [&](const QString& title, CListBoxEx* list, CIconButton* add, CIconButton* del) {
    auto* section = new QVBoxLayout;
    section->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(label(title, list), 1, Qt::AlignBottom);
    head->addWidget(add);
    head->addWidget(del);
    section->addLayout(head);
    section->addWidget(list, 1);
    return section;
  };

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(10, 10, 10, 10);
  page->setSpacing(8);
  page->addLayout(fields);
  page->addSpacing(4);
  // Both keyword sections have stretch 1 and split any extra height evenly.
  page->addLayout(keywordSection(QStringLiteral("Picture URL Include Filters:"), m_pIncludeList, m_pIncludeAdd,
                                 m_pIncludeDelete),
                  1);
  page->addLayout(keywordSection(QStringLiteral("Picture URL Exclude Filters:"), m_pExcludeList, m_pExcludeAdd,
                                 m_pExcludeDelete),
                  1);
  // Keeps at least four rows visible, counting a row as the font height plus 2. For example, a
  // font 16 pixels high gives 4 × 18 = 72 pixels plus the two frame edges.
  for (CListBoxEx* list : {m_pIncludeList, m_pExcludeList}) {
    const int rowHeight = list->fontMetrics().height() + 2;
    list->setMinimumHeight(rowHeight * 4 + 2 * list->frameWidth());
  }

  connect(m_pBrowse, &QToolButton::clicked, this, &CNewDownloadPage::BrowseOutputFolder);
  // activated is emitted only for a choice the user makes, so the setCurrentIndex calls made while
  // reordering do not trigger another reorder.
  connect(m_pSaveTo, &QComboBox::activated, this, &CNewDownloadPage::ChooseOutputFolder);
  connect(m_pIncludeAdd, &QToolButton::clicked, m_pIncludeList, &CListBoxEx::AddItem);
  connect(m_pIncludeDelete, &QToolButton::clicked, m_pIncludeList, &CListBoxEx::DeleteSelected);
  connect(m_pExcludeAdd, &QToolButton::clicked, m_pExcludeList, &CListBoxEx::AddItem);
  connect(m_pExcludeDelete, &QToolButton::clicked, m_pExcludeList, &CListBoxEx::DeleteSelected);

  // The rest of the opening: addresses, limits, folders, keyword lists.
  m_pPicUrl->setText(QString::fromStdString(picUrl));
  m_pFromPage->setText(QString::fromStdString(pageUrl));
  m_pMaxSize->SetValue(g_nMaxSize);
  m_pMinSize->SetValue(g_nMinSize);
  m_pMinWidth->SetValue(g_nMinWidth);
  m_pMinHeight->SetValue(g_nMinHeight);
  m_pMaxWidth->SetValue(g_nMaxWidth);
  m_pMaxHeight->SetValue(g_nMaxHeight);
  // The list is cleared first so that indexes 0 to 4 line up with g_strOutputDir and with the keys
  // OutputDir1 to OutputDir5.
  m_pSaveTo->clear();
  for (int i = 0; i < kOutputDirCount; ++i) InsertFolder(m_pSaveTo, i, g_strOutputDir[static_cast<size_t>(i)]);
  m_pSaveTo->setCurrentIndex(0);
  // Each file is read on its own: a missing include file does not keep the
  // exclude entries out of the editor, so confirming cannot drop them.
  FillKeywordList(m_pIncludeList, "IncludeKey.ini");
  FillKeywordList(m_pExcludeList, "ExcludeKey.ini");

  // The tab order is set explicitly because the creation order (min width, min height, max width,
  // max height) differs from the visual rows. These calls walk the page row by row, left to right.
  setTabOrder(m_pPicUrl, m_pFromPage);
  setTabOrder(m_pFromPage, m_pSaveTo);
  setTabOrder(m_pSaveTo, m_pBrowse);
  setTabOrder(m_pBrowse, m_pMinSize);
  setTabOrder(m_pMinSize, m_pMaxSize);
  setTabOrder(m_pMaxSize, m_pMinWidth);
  setTabOrder(m_pMinWidth, m_pMaxWidth);
  setTabOrder(m_pMaxWidth, m_pMinHeight);
  setTabOrder(m_pMinHeight, m_pMaxHeight);
  setTabOrder(m_pMaxHeight, m_pIncludeAdd);
  setTabOrder(m_pIncludeAdd, m_pIncludeDelete);
  setTabOrder(m_pIncludeDelete, m_pIncludeList);
  setTabOrder(m_pIncludeList, m_pExcludeAdd);
  setTabOrder(m_pExcludeAdd, m_pExcludeDelete);
  setTabOrder(m_pExcludeDelete, m_pExcludeList);
}

// Appends the file's entries in file order, each with its own check state, after any rows already
// in the list.
void CNewDownloadPage::FillKeywordList(CListBoxEx* list, const std::string& fileName) {
  std::vector<KeywordEntry> entries;
  ReadKeywordEntries(fileName, entries);
  for (const KeywordEntry& entry : entries) list->AddEntry(entry.keyword, entry.active);
}

// Also used for the number edits, which are line edits, so the user is pointed at the exact field
// that was refused.
void CNewDownloadPage::SelectAndFocus(QLineEdit* edit) {
  edit->selectAll();  // leaves the cursor at the end, scrolled into view
  edit->setFocus(Qt::OtherFocusReason);
}

// The picture address wins. The page address is looked at only when the picture field is blank
// after trimming, and a page address is then ignored.
bool CNewDownloadPage::SubmitAddresses(WindowHandle mainWindow) {
  const std::string picUrl = m_pPicUrl->text().trimmed().toStdString();
  if (!picUrl.empty()) {
    // An address too long for the task record is refused like an unusable one, never cut.
    SplitUrl parts;
    std::unique_ptr<PictureTask> task;
    // A failed parse, an object that does not look like a picture under the current
    // g_bModernPictures setting, and a null task all end in the same refusal.
    if (ParseUrl(picUrl, parts) && IsPictureUrl(parts.object, g_bModernPictures != 0)) task = MakePictureTask(picUrl);
    if (!task) {
      SelectAndFocus(m_pPicUrl);
      return false;
    }
    // The task's ownership passes with the post, and nothing else is submitted.
    PostPictureFound(mainWindow, 0, std::move(task));
    return true;
  }

  const std::string pageUrl = m_pFromPage->text().trimmed().toStdString();
  // Both fields blank is a success that posts nothing, so the dialog still goes on to save the
  // settings.
  if (pageUrl.empty()) return true;
  // The page worker takes at most 2047 characters: a longer page could never be fetched.
  SplitUrl parts;
  if (!ParseUrl(pageUrl, parts) || pageUrl.size() > URL_MAX_LENGTH) {
    SelectAndFocus(m_pFromPage);
    return false;
  }
  // The address is queued before the main window is told, so it is already waiting when the
  // message is handled.
  g_PageQueue.push_back(pageUrl);
  PostMessageTo(mainWindow, WM_PAGE_QUEUE, 0, 0);
  return true;
}

// Every check runs before any write: the size check first, then SaveDimensionLimits, which checks
// both pairs before writing. After that nothing can fail, so either everything is written or
// nothing is.
bool CNewDownloadPage::SaveDownloadSettings() {
  const uint32_t minKB = m_pMinSize->GetValue();
  const uint32_t maxKB = m_pMaxSize->GetValue();
  // Unlike the dimensions, a maximum size of 0 is not treated as "none". For example, a minimum of
  // 10 with a maximum of 0 is refused.
  if (maxKB < minKB) {
    Inform(this, QStringLiteral("The max picture size is less than min size!"));
    SelectAndFocus(m_pMaxSize);
    return false;
  }

  if (!SaveDimensionLimits()) return false;

  g_nMaxSize = maxKB;
  g_nMinSize = minKB;
  WriteSetting("Download", "maxsize", g_nMaxSize);
  WriteSetting("Download", "minsize", g_nMinSize);

  // The list order as the user left it becomes the stored order. Index 0, the top folder, goes to
  // "OutputDir1", and so on up to "OutputDir5".
  for (int i = 0; i < kOutputDirCount; ++i) {
    auto& folder = g_strOutputDir[static_cast<size_t>(i)];
    folder = FolderAt(m_pSaveTo, i);
    WriteSetting("Download", "OutputDir" + std::to_string(i + 1), folder);
  }

  // A keyword still being edited counts as typed.
  for (CListBoxEx* list : {m_pIncludeList, m_pExcludeList})
    if (list->EditItem() >= 0) list->EndEdit(false);
  // The snapshots are taken only after any open edit has been ended, so they include what was just
  // typed.
  SaveKeywordLists(EntriesOf(m_pIncludeList), EntriesOf(m_pExcludeList));
  return true;
}

// Both pairs are checked before either is written, so a refused height also leaves the width
// settings unchanged. For example, a width minimum of 100 with a maximum of 50 is refused, while a
// maximum of 0 with a minimum of 100 is accepted.
bool CNewDownloadPage::SaveDimensionLimits() {
  const struct {
    CNumberEdit* min;
    CNumberEdit* max;
    uint32_t* minValue;
    uint32_t* maxValue;
    const char* minKey;
    const char* maxKey;
    const char* refusal;
  } limits[] = {
      {m_pMinWidth, m_pMaxWidth, &g_nMinWidth, &g_nMaxWidth, "MinWidth", "MaxWidth",
       "The max picture width is less than min width!"},
      {m_pMinHeight, m_pMaxHeight, &g_nMinHeight, &g_nMaxHeight, "MinHeight", "MaxHeight",
       "The max picture height is less than min height!"},
  };
  for (const auto& limit : limits) {
    const uint32_t max = limit.max->GetValue();
    if (max != 0 && max < limit.min->GetValue()) {
      Inform(this, QString::fromLatin1(limit.refusal));
      SelectAndFocus(limit.max);
      return false;
    }
  }
  // These limits go to the "Settings" section, not "Download" where the sizes and folders are
  // written.
  for (const auto& limit : limits) {
    *limit.minValue = limit.min->GetValue();
    WriteSetting("Settings", limit.minKey, *limit.minValue);
    *limit.maxValue = limit.max->GetValue();
    WriteSetting("Settings", limit.maxKey, *limit.maxValue);
  }
  return true;
}

// For example, picking index 2 of [A,B,C,D,E] gives [C,A,B,D,E]. Picking index 0 removes and
// reinserts the same folder, so the list is unchanged. An index outside the list is ignored.
void CNewDownloadPage::ChooseOutputFolder(int index) {
  if (index < 0 || index >= m_pSaveTo->count()) return;
  const std::string folder = FolderAt(m_pSaveTo, index);
  m_pSaveTo->removeItem(index);
  InsertFolder(m_pSaveTo, 0, folder);
  m_pSaveTo->setCurrentIndex(0);
}

void CNewDownloadPage::BrowseOutputFolder() {
  // A dialog object rather than the static helper: it tells a cancel apart
  // from a choice that has no local path.
  QFileDialog chooser(this, QStringLiteral("Folder Selection"));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  if (chooser.exec() != QDialog::Accepted) return;
  // A selection without a local path leaves the path empty, which UseChosenFolder reports as a
  // failure to select.
  const QList<QUrl> chosen = chooser.selectedUrls();
  QString path;
  if (!chosen.isEmpty() && chosen.first().isLocalFile()) path = chosen.first().toLocalFile();
  // Normalising lets the duplicate check match stored folders. For example, "/home/u/pics/"
  // becomes "/home/u/pics", and "a//b/../c" becomes "a/c".
  if (!path.isEmpty()) path = QDir::cleanPath(path);
  UseChosenFolder(path);
}

void CNewDownloadPage::UseChosenFolder(const QString& path) {
  // The path is converted to UTF-8 bytes, the same form in which FolderAt compares the stored
  // folders.
  const std::string folder = path.toStdString();
  if (folder.empty()) {
    Inform(this, QStringLiteral("Cannot select the folders!"));
    return;
  }
  // An output folder is kept in at most 259 characters.
  if (folder.size() > PATH_BUFFER_SIZE - 1 || !IsUsableFolder(folder)) {
    Inform(this, QStringLiteral("You must select a valid folder"));
    return;
  }
  // The search stops at the first match. If the folder is already listed, that item is removed;
  // otherwise the bottom item is dropped. For example, choosing C from [A,B,C,D,E] gives
  // [C,A,B,D,E], and choosing a new folder F gives [F,A,B,C,D].
  int same = -1;
  for (int i = 0; i < m_pSaveTo->count() && same < 0; ++i)
    if (FolderAt(m_pSaveTo, i) == folder) same = i;
  m_pSaveTo->removeItem(same >= 0 ? same : m_pSaveTo->count() - 1);
  InsertFolder(m_pSaveTo, 0, folder);
  m_pSaveTo->setCurrentIndex(0);
}
