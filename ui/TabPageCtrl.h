#pragma once
// A tab control hosting up to 16 pages. Each page sits in the area under the
// tab row; only a mouse click on a tab changes the page shown, so moving to
// another tab with the keyboard leaves the shown page in place.
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <vector>

class CTabPageCtrl : public QWidget {
  Q_OBJECT
 public:
  static constexpr int MAX_PAGES = 16;

  explicit CTabPageCtrl(QWidget* parent = nullptr);

  // Records a page (title, page widget, its dialog resource number); false,
  // adding nothing, once MAX_PAGES are held. A page added after Create() gets
  // its tab at once.
  bool AddPage(const QString& title, QWidget* page, int resourceId);
  // Makes every recorded page a child of the control with a tab of its
  // title; the first page is shown, the others hidden.
  void Create();

  int PageCount() const { return static_cast<int>(m_pages.size()); }
  QWidget* Page(int index) const;
  int PageResourceId(int index) const;
  // The index of the page shown (-1 when none).
  int ShownPage() const { return m_nShown; }
  QTabBar* TabBar() const { return m_tabBar; }
  // Where the pages are placed, in the control's coordinates.
  QRect PageRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct PageEntry {
    QString title;
    QWidget* page;
    int resourceId;
  };

  void InsertTab(const PageEntry& entry);
  void ShowPage(int index);
  void OnTabClicked();
  void PlacePages();
  QSize Frame(const QSize& page) const;

  class TabRow;
  QTabBar* m_tabBar;
  std::vector<PageEntry> m_pages;
  bool m_bCreated = false;
  int m_nShown = -1;
};
