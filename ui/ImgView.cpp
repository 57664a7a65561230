/*
 * Shows a picture under a painted caption band and keeps a decoded copy sized to the pane.
 * LoadPicture hands the file to m_Loader, and OnDecoded either installs a new picture
 * (m_RedecodeSize empty) or swaps in a re-decode of the shown one. When the copy in hand does not
 * match the target rectangle, paintEvent draws it scaled and restarts m_RedecodeTimer. Redecode
 * then asks for a copy at the new size once the pane stops changing. m_FailedSize keeps a size
 * that failed from being asked for again at every paint.
 */
#include "ui/ImgView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "settings/Settings.h"
#include "core/Category.h"
#include "files/DownloadLog.h"
#include "resources/ResourceIds.h"
#include "ui/PictureLayout.h"
#include "ui/ResourceIcons.h"

namespace {

// Every scaled paint restarts this single-shot timer, so a re-decode runs only after 150 ms
// without one.
constexpr int kRedecodeDelayMs = 150;

struct MenuItem {
  int id;            // the item's own command
  const char* text;
  int command;       // the main menu's command it is passed on as
};
constexpr MenuItem kOpenItems[] = {{ID_PICTURE_OPEN, "Open", ID_OPEN},
                                   {ID_PICTURE_OPEN_FOLDER, "Open folder", ID_OPEN_FOLDER}};
constexpr MenuItem kFileItems[] = {{ID_PICTURE_SAVE_AS, "Save as...", ID_SAVE_AS},
                                   {ID_PICTURE_PROPERTIES, "Properties", ID_PROPERTIES}};
constexpr MenuItem kWallpaperItems[] = {{ID_PICTURE_CENTER, "Center", ID_WALLPAPER_CENTER},
                                        {ID_PICTURE_TILE, "Tile", ID_WALLPAPER_TILE},
                                        {ID_PICTURE_FIT, "Fit to Screen", ID_WALLPAPER_FIT}};

// A one-pixel frame just inside rect, lit from the top left.
void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
  const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // An empty rectangle draws nothing. The top and left lines stop one pixel short, so the
  // bottom-right colour takes the top-right, bottom-left and bottom-right corners.
  if (w <= 0 || h <= 0) return;
  painter.fillRect(QRect(x, y, w - 1, 1), topLeft);
  painter.fillRect(QRect(x, y, 1, h - 1), topLeft);
  painter.fillRect(QRect(x + w - 1, y, 1, h), bottomRight);
  painter.fillRect(QRect(x, y + h - 1, w, 1), bottomRight);
}

// The global category is read at each call; only these two categories show banners instead of a
// blank area.
bool IsDownloadedCategory() { return g_nCategory == CAT_DOWNLOADED_TODAY || g_nCategory == CAT_DOWNLOADED_DAY; }

}  // namespace

CImgView::CImgView(QWidget* parent) : QFrame(parent) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setMinimumSize(0, 0);
  m_fontCaption = QApplication::font();
  m_fontCaption.setWeight(QFont::Bold);
  m_RedecodeTimer.setSingleShot(true);
  m_RedecodeTimer.setInterval(kRedecodeDelayMs);
  connect(&m_RedecodeTimer, &QTimer::timeout, this, &CImgView::Redecode);
  connect(&m_Loader, &PictureLoader::loaded, this, &CImgView::OnDecoded);
  connect(&m_Loader, &PictureLoader::idle, this, &CImgView::idle);
}

QRect CImgView::PictureArea() const {
  const QRect r = contentsRect();
  // The area starts kCaptionHeight below the contents' top and loses that much height, so it is
  // empty when the pane is no taller than the caption.
  return QRect(r.x(), r.y() + kCaptionHeight, r.width(), r.height() - kCaptionHeight);
}

QString CImgView::Caption() const { return CaptionText(m_strShownPath, m_bHasPicture, m_nPixelWidth, m_nPixelHeight); }

void CImgView::ReleasePicture() {
  // Stopping the timer first keeps a pending Redecode from firing for a picture no longer held.
  m_RedecodeTimer.stop();
  m_Picture = QImage();
  m_bHasPicture = false;
  m_nPixelWidth = 0;
  m_nPixelHeight = 0;
  m_FailedSize = QSize();
}

bool CImgView::LoadPicture(const std::string& path) {
  // A missing file clears the picture and both paths before returning false.
  if (!FileExists(path)) {
    ClearPicture();
    return false;
  }
  m_strPath = path;
  m_RedecodeTimer.stop();
  // An empty m_RedecodeSize makes OnDecoded treat the coming result as a new picture. The loader
  // gets the area and the display mode along with the path.
  m_RedecodeSize = QSize();
  m_Loader.Load(QString::fromStdString(path), PictureArea(), g_bFullShow != 0);
  return true;
}

void CImgView::ClearPicture() {
  m_Loader.Drop();
  ReleasePicture();
  m_strPath.clear();
  m_strShownPath.clear();
  update();
}

void CImgView::Redecode() {
  // Nothing is asked for while a decode is pending, so a new picture's load is never taken for a
  // re-decode, and nothing is asked for when no picture is shown.
  if (m_Loader.Pending() || !m_bHasPicture) return;
  const QRect area = PictureArea();
  const bool fullShow = g_bFullShow != 0;
  const QSize target = PictureRect(area, m_nPixelWidth, m_nPixelHeight, fullShow).size();
  // No request is made for an empty target or one the copy already matches.
  if (target.isEmpty() || target == m_Picture.size()) return;
  m_RedecodeSize = target;
  m_Loader.Load(QString::fromStdString(m_strShownPath), area, fullShow);
}

void CImgView::OnDecoded(const QImage& image, const QSize& size) {
  // A new result replaces everything even when decoding failed: the caption then names the path
  // with no picture, and loadEnded(false) is emitted.
  if (m_RedecodeSize.isEmpty()) {
    ReleasePicture();
    m_strShownPath = m_strPath;
    if (!image.isNull()) {
      m_Picture = image;
      m_bHasPicture = true;
      m_nPixelWidth = size.width();
      m_nPixelHeight = size.height();
    }
    update();
    emit loadEnded(m_bHasPicture);
    return;
  }
  // The file may have gone or changed since it was loaded: the copy in hand stays.
  if (image.isNull() || size != PictureSize()) {
    // Recording the size stops DrawPicture from restarting the timer for it, while the scaled copy
    // keeps being drawn.
    m_FailedSize = m_RedecodeSize;
  } else {
    m_Picture = image;
    m_FailedSize = QSize();
  }
  // Clearing m_RedecodeSize sends the next result back to the new-picture branch.
  m_RedecodeSize = QSize();
  update();
}

void CImgView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the pane's own sunken edge
  QPainter painter(this);
  const QPalette& pal = palette();
  const QRect r = contentsRect();

  const QRect band(r.x(), r.y(), r.width(), kCaptionHeight);
  painter.fillRect(band, pal.button());
  Draw3dRect(painter, band, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  painter.setFont(m_fontCaption);
  painter.setPen(pal.color(QPalette::ButtonText));
  // The clip keeps a long caption inside the band.
  painter.setClipRect(band);
  painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Caption());
  painter.setClipping(false);

  const QRect area = PictureArea();
  // The dark colour on the top and left and the button colour on the bottom and right make the
  // picture area look sunken below the raised caption band.
  Draw3dRect(painter, area, pal.color(QPalette::Shadow), pal.color(QPalette::Button));
  DrawPicture(painter, area);
}

void CImgView::DrawPicture(QPainter& painter, const QRect& area) {
  if (m_bHasPicture) {
    // The display mode is read at every paint: the Options dialog may have changed it.
    const QRect target = PictureRect(area, m_nPixelWidth, m_nPixelHeight, g_bFullShow != 0);
    if (target.isEmpty()) return;
    // A copy at exactly the target size is drawn without scaling.
    if (target.size() == m_Picture.size()) {
      painter.drawImage(target.topLeft(), m_Picture);
      return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_Picture);
    // Each scaled paint restarts the timer, except at the size that last failed to decode.
    if (target.size() != m_FailedSize) m_RedecodeTimer.start();
    return;
  }
  if (IsDownloadedCategory()) {
    // An empty shown path gives the not-found bitmap; a shown path with no picture gives the
    // not-valid one.
    const QPixmap banner = ResourceBitmap(m_strShownPath.empty() ? IDB_FILE_NOT_FOUND : IDB_NOT_VALID_IMAGE);
    painter.drawPixmap(BannerBox(area).topLeft(), banner);
    return;
  }
  // Outside the Downloaded views the preview holds nothing.
  m_Loader.Drop();
  m_strPath.clear();
  m_strShownPath.clear();
  painter.fillRect(area, palette().base());
}

QMenu* CImgView::CreateContextMenu() {
  auto* menu = new QMenu(QStringLiteral("Corvidane"), this);
  menu->setObjectName(QStringLiteral("menu%1").arg(IDR_PICTURE_MENU));
  // Items are enabled by m_strPath, the last request, not by whether a picture is shown.
  const bool enabled = !m_strPath.empty();
  const auto add = [this, enabled](QMenu* to, const MenuItem& item) {
    QAction* action = to->addAction(QString::fromLatin1(item.text));
    action->setData(item.id);
    action->setEnabled(enabled);
    const int command = item.command;
    // The command is captured by value, and the action only emits it through commandRequested for
    // the frame to carry out.
    connect(action, &QAction::triggered, this, [this, command] { emit commandRequested(command); });
  };
  for (const MenuItem& item : kOpenItems) add(menu, item);
  menu->addSeparator();
  for (const MenuItem& item : kFileItems) add(menu, item);
  QMenu* wallpaper = menu->addMenu(QStringLiteral("Wallpaper"));
  for (const MenuItem& item : kWallpaperItems) add(wallpaper, item);
  return menu;
}

void CImgView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  menu->exec(event->globalPos());
  // A menu is built for each popup and deleted after exec returns, taking its actions and their
  // connections with it.
  delete menu;
}
