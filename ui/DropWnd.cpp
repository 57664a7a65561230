#include "ui/DropWnd.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <optional>

#include "settings/Settings.h"
#include "engine/DroppedText.h"
#include "resources/ResourceIds.h"
#include "ui/NewDownloadDlg.h"
#include "ui/ResourceIcons.h"

namespace {

// The context menu's items and the main window's commands they send.
struct DropMenuItem {
  int id;
  const char* text;
  int command;
  bool separatorAfter;
};
constexpr DropMenuItem kMenuItems[] = {
    {ID_DROP_NEW_DOWNLOAD, "New Download...", ID_NEW_DOWNLOAD, false},
    {ID_DROP_GRAB_PICS, "Grab Pics...", ID_GRAB_PAGE, true},
    {ID_DROP_OPTIONS, "Options...", ID_OPTIONS, false},
    {ID_DROP_ABOUT, "About", ID_APP_ABOUT, true},
    // The close message: the main window's closing rules apply, but never
    // minimizing instead of closing, just as with its own "Exit".
    {ID_DROP_EXIT, "Exit", ID_APP_EXIT, false},
};

std::optional<std::string> DroppableText(const QMimeData* mime) {
  if (!mime) return std::nullopt;
  DragOffer offer;
  for (const char* format : {"text/plain;charset=utf-8", "text/plain"}) {
    if (!mime->hasFormat(QLatin1String(format))) continue;
    offer.plainText = mime->data(QLatin1String(format)).toStdString();
    break;
  }
  if (mime->hasFormat(QStringLiteral("text/uri-list")))
    offer.uriList = mime->data(QStringLiteral("text/uri-list")).toStdString();
  return TextOfDrag(offer);
}

}  // namespace

CDropWnd::CDropWnd(QWidget* mainWindow, WindowHandle engine)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pMainWnd(mainWindow),
      m_hEngine(engine) {
  setObjectName(QStringLiteral("IDD_DROP_WND"));
  setWindowTitle(QStringLiteral("URL"));
  setAcceptDrops(true);
  setFixedSize(kSize, kSize);
  move(InitialPosition());
  // Half the light comes through (where the desktop can show it).
  setWindowOpacity(kOpacity / 255.0);
  m_Picture = ResourceBitmap(IDB_DROP_PICTURE);
  CreateMenu();
}

QPoint CDropWnd::InitialPosition() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect();
  return QPoint(desktop.x() + desktop.width() - 200, desktop.y() + 100);
}

void CDropWnd::CreateMenu() {
  m_pMenu = new QMenu(this);
  m_pMenu->setObjectName(QStringLiteral("IDR_DROP_MENU"));
  for (const DropMenuItem& item : kMenuItems) {
    QAction* action = m_pMenu->addAction(QString::fromLatin1(item.text));
    action->setData(item.id);
    const int command = item.command;
    connect(action, &QAction::triggered, this, [this, command] { emit commandRequested(command); });
    if (item.separatorAfter) m_pMenu->addSeparator();
  }
}

void CDropWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(rect(), m_Picture);
}

void CDropWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A Wayland client cannot move its own window: the compositor moves it with the pointer instead.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!(wayland && windowHandle() && windowHandle()->startSystemMove())) m_bDragging = true;
  }
  QWidget::mousePressEvent(event);
}

void CDropWnd::mouseMoveEvent(QMouseEvent* event) {
  // The window follows the cursor with its centre, wherever it was taken hold of.
  if (m_bDragging) {
    const QPoint cursor = event->globalPosition().toPoint();
    move(cursor.x() - kSize / 2, cursor.y() - kSize / 2);
  }
  QWidget::mouseMoveEvent(event);
}

void CDropWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_bDragging = false;
  QWidget::mouseReleaseEvent(event);
}

void CDropWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pMainWnd) {
    m_pMainWnd->showNormal();
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
  }
}

void CDropWnd::contextMenuEvent(QContextMenuEvent* event) { m_pMenu->exec(event->globalPos()); }

void CDropWnd::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppableText(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CDropWnd::dragMoveEvent(QDragMoveEvent* event) {
  // Moves come only after an accepted entry, and what the drag offers does not change on the way.
  event->acceptProposedAction();
}

void CDropWnd::dropEvent(QDropEvent* event) {
  const std::optional<std::string> text = DroppableText(event->mimeData());
  if (!text) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  OnDroppedText(*text);
}

void CDropWnd::OnDroppedText(const std::string& text) {
  const DroppedLink link = DecodeDroppedText(text, g_bShowWin != 0, g_bModernPictures != 0);
  if (link.kind == DroppedLink::NOTHING) return;
  if (!link.confirm) {
    PostDroppedLink(link, m_hEngine);
    return;
  }
  // The dialog opens once the drop is answered, so that the browser that
  // started the drag does not wait for the user.
  const bool picture = link.kind == DroppedLink::PICTURE;
  const std::string picUrl = picture ? link.url : std::string();
  const std::string pageUrl = picture ? std::string() : link.url;
  QTimer::singleShot(0, this, [this, picUrl, pageUrl] { AskForConfirmation(picUrl, pageUrl); });
}

void CDropWnd::AskForConfirmation(const std::string& picUrl, const std::string& pageUrl) {
  if (m_pMainWnd) {
    m_pMainWnd->activateWindow();
    m_pMainWnd->showMinimized();
  }
  CNewDownloadDlg dlg(picUrl, pageUrl, m_hEngine, this);
  dlg.exec();
}
