#pragma once
// The job list's column header: reports which column was clicked and whether
// Ctrl was held, and shows a sort direction as a small arrow before a
// column's title.
#include <QHeaderView>
#include <QPixmap>

class CSortHeaderCtrl : public QHeaderView {
  Q_OBJECT
 public:
  explicit CSortHeaderCtrl(QWidget* parent = nullptr);

  // Up when ascending, down when descending; a column the header lacks is ignored.
  void SetSortArrow(int nCol, bool bAscending);
  // Column -1 (or any the header lacks) is ignored.
  void ClearSortArrow(int nCol);
  void ClearAllSortArrows();
  // The arrow shown on a column: 1 up, -1 down, 0 none.
  int SortArrow(int nCol) const;
  // How wide a section must be to show a title whole with an arrow before it.
  int TitleWidth(const QString& title) const;

 signals:
  // A left click on a column's title; bAdd: Ctrl was held.
  void sortRequested(int nCol, bool bAdd);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap m_bmpUp;
  QPixmap m_bmpDown;
  Qt::KeyboardModifiers m_ClickModifiers;
};
