#pragma once
// The category tree: the left pane of the main window. Each node names what
// the job list can show; selecting one asks the engine to switch the list.
#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <string>

class DownloadEngine;

class CMyTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  // Indexes of the tree's pictures.
  static constexpr int IMAGE_APP = 0;
  static constexpr int IMAGE_DOWNLOAD = 1;
  static constexpr int IMAGE_DOWNLOADED = 2;
  static constexpr int IMAGE_ERROR = 3;
  static constexpr int IMAGE_DAY = 4;
  static constexpr int IMAGE_LINKS = 5;
  static constexpr int kImageCount = 6;
  static constexpr int kImageRole = Qt::UserRole;

  explicit CMyTreeView(QWidget* parent = nullptr);

  // No narrower than this at start, whatever the font.
  static constexpr int kMinimumWidth = 100;

  // The width at which every node's name shows whole at the current font,
  // days included, at least kMinimumWidth.
  int InitialWidth() const;

  // The engine whose switchers a selection calls (none: selections do nothing).
  void SetEngine(DownloadEngine* engine) { m_pEngine = engine; }

  // The first update: the root, the four categories and a node per log day
  // found in the Log folder. Done once.
  void BuildTree();

  QTreeWidgetItem* Root() const { return topLevelItem(0); }
  // A category node under the root by its text, or null.
  QTreeWidgetItem* FindCategory(const QString& text) const;
  // The selected node, or null.
  QTreeWidgetItem* SelectedItem() const;
  // Removes a node without treating the change as a new choice of category.
  void RemoveItemQuietly(QTreeWidgetItem* item);
  // A node's picture index, or -1.
  static int ItemImage(const QTreeWidgetItem* item);
  QIcon Image(int index) const;

 signals:
  // The view asks the frame to carry out a command of the main menu.
  void commandRequested(int id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int image);
  void AddLogDayNodes(QTreeWidgetItem* parent, const char* extension);
  void OnSelectionChanged();

  DownloadEngine* m_pEngine = nullptr;
  std::array<QIcon, kImageCount> m_Images;
  bool m_bQuiet = false;
};
