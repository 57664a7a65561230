#pragma once
// The splitter of the main window's client area: fixed panes, 5-pixel bars,
// each pane framed by a sunken one-pixel edge. The first pane starts at a
// given size and keeps it when the window grows; the last pane takes the rest.
#include <QSplitter>

class CPaneSplitter : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int kBarWidth = 5;

  explicit CPaneSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Appends a pane. A framed pane gets the sunken edge; a nested splitter fills its cell.
  void AddPane(QWidget* pane);
  // Size of the first pane along the divided direction once the splitter has its size.
  void SetInitialSize(int pixels);
  // The same as a share of the room the panes have, in percent.
  void SetInitialShare(int percent);
  // The pane at a fixed position (0 = first), or null.
  QWidget* Pane(int index) const { return widget(index); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int m_nInitialSize = -1;
  int m_nInitialPercent = -1;
  bool m_bSized = false;
};
