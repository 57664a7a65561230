#pragma once
// The drop window: a small half-transparent picture floating above all other
// windows. A link, picture or image-search result dragged onto it from a web
// browser becomes a download or a page to search; it can be dragged about
// with the mouse, and its context menu reaches the main commands.
#include <QPixmap>
#include <QWidget>
#include <string>

#include "platform/WindowMessage.h"

class QMenu;

class CDropWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 42;
  static constexpr int kOpacity = 128;  // of 255

  // mainWindow: raised by a double click, minimized when a drop asks for
  // confirmation. engine: receives the pictures and pages dropped.
  CDropWnd(QWidget* mainWindow, WindowHandle engine);

  // Where the window starts: 200 pixels left of the desktop's right edge, 100 below its top.
  static QPoint InitialPosition();

  QMenu* ContextMenu() const { return m_pMenu; }
  bool IsDragging() const { return m_bDragging; }

 signals:
  // A command of the main menu for the main window ("Exit" asks it to close).
  void commandRequested(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateMenu();
  void OnDroppedText(const std::string& text);
  void AskForConfirmation(const std::string& picUrl, const std::string& pageUrl);

  QWidget* m_pMainWnd;
  WindowHandle m_hEngine;
  QPixmap m_Picture;
  QMenu* m_pMenu = nullptr;
  bool m_bDragging = false;
};
