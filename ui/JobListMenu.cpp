/*
 * Builds the job list's popup from the kJobListMenu table with every item disabled.
 * EnableJobListMenu then enables the items whose ids appear in the list chosen for a category.
 * Each action carries its command id in data(), and that id is how both functions match actions to
 * commands. Entries with id 0 become separators and are skipped when enabling.
 */
#include "ui/JobListMenu.h"

#include <algorithm>
#include <span>

#include "core/Category.h"
#include "resources/ResourceIds.h"

namespace {

struct MenuItem {
  int id;  // 0: a separator
  const char* text;
};

constexpr MenuItem kJobListMenu[] = {
    {ID_COPY_FILENAME, "Copy Filename"},
    {ID_COPY_URL, "Copy URL"},
    {0, nullptr},
    {ID_OPEN_URL, "Open URL"},
    {ID_OPEN_PICTURE, "Open Picture"},
    {ID_EXPLORE_FOLDER, "Open Folder"},
    {0, nullptr},
    {ID_STRAT_DOWNLOAD, "Strat Download"},
    {ID_ITEM_PAUSE_DOWNLOAD, "Pause Download"},
    {0, nullptr},
    {ID_DELETE_ITEM, "Delete Item"},
};

// Each category's table lists the ids it enables; any id not listed stays disabled.
constexpr int kDownloadItems[] = {ID_COPY_FILENAME,  ID_COPY_URL,           ID_OPEN_URL,   ID_OPEN_PICTURE,
                                  ID_EXPLORE_FOLDER, ID_ITEM_PAUSE_DOWNLOAD, ID_DELETE_ITEM};
constexpr int kDownloadedItems[] = {ID_COPY_FILENAME,  ID_COPY_URL,   ID_OPEN_URL,
                                    ID_OPEN_PICTURE,   ID_EXPLORE_FOLDER, ID_DELETE_ITEM};
constexpr int kErrorItems[] = {ID_COPY_FILENAME,  ID_COPY_URL,       ID_OPEN_URL,
                               ID_EXPLORE_FOLDER, ID_STRAT_DOWNLOAD, ID_DELETE_ITEM};
constexpr int kLinksItems[] = {ID_COPY_URL, ID_OPEN_URL, ID_DELETE_ITEM};

// An unknown category gets an empty span, so every item ends up disabled.
std::span<const int> EnabledItems(int category) {
  switch (category) {
    case CAT_DOWNLOAD:
      return kDownloadItems;
    case CAT_DOWNLOADED_TODAY:
    case CAT_DOWNLOADED_DAY:
      return kDownloadedItems;
    case CAT_ERROR_TODAY:
    case CAT_ERROR_DAY:
      return kErrorItems;
    case CAT_LINKS:
      return kLinksItems;
    default:
      return {};
  }
}

}  // namespace

std::unique_ptr<QMenu> LoadJobListMenu(QWidget* parent) {
  auto menu = std::make_unique<QMenu>(QStringLiteral("Corvidane"), parent);
  menu->setObjectName(QStringLiteral("menu%1").arg(IDR_JOBLIST_MENU));
  for (const MenuItem& item : kJobListMenu) {
    if (item.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromLatin1(item.text));
    // EnableJobListMenu compares this id against the category's list.
    action->setData(item.id);
    // The list takes the copy key itself; the menu shows it beside the item.
    if (item.id == ID_COPY_URL) {
      // WidgetShortcut confines the key sequence to the widget holding the action, so the menu
      // only displays it.
      action->setShortcut(QKeySequence::Copy);
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    // Every item starts disabled until EnableJobListMenu runs for the current category.
    action->setEnabled(false);
  }
  return menu;
}

void EnableJobListMenu(QMenu& menu, int category) {
  const std::span<const int> enabled = EnabledItems(category);
  for (QAction* action : menu.actions())
    if (!action->isSeparator())
      action->setEnabled(std::find(enabled.begin(), enabled.end(), action->data().toInt()) != enabled.end());
}
