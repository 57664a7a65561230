#pragma once
// The preview pane below the job list: the picture of the row selected in a
// Downloaded view under a caption band with its path and size, or a banner
// saying why there is none. Its context menu offers the frame's picture commands.
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <string>

#include "ui/PictureLoader.h"
#include "ui/WallpaperSetter.h"

class QMenu;

class CImgView : public QFrame {
  Q_OBJECT
 public:
  explicit CImgView(QWidget* parent = nullptr);

  // Asks for the picture at path: it is decoded off the window's thread, and
  // the pane goes on showing what it shows until the decode ends (loadEnded).
  // The path is taken at once and kept even when the decoder refuses the file.
  // A newer request, or ClearPicture, drops one still under way. False, with
  // nothing decoded, when no file is there: the path becomes "" at once.
  bool LoadPicture(const std::string& path);
  // Drops the picture, the path and any decode under way.
  void ClearPicture();
  // Path of the picture last asked for, or "" when none.
  const std::string& GetPicturePath() const { return m_strPath; }

  bool HasPicture() const { return m_bHasPicture; }
  // The picture's own size in pixels.
  QSize PictureSize() const { return QSize(m_nPixelWidth, m_nPixelHeight); }
  // The picture as decoded, at the size it was last drawn at.
  const QImage& DecodedPicture() const { return m_Picture; }
  // The area below the caption band.
  QRect PictureArea() const;
  QString Caption() const;
  // No decode of the pane runs, those dropped by a newer request included.
  bool IsIdle() const { return m_Loader.Idle(); }
  // The context menu (171): all its items enabled only while there is a path.
  QMenu* CreateContextMenu();
  // The wallpaper commands' conversions, which end with the pane like its decodes.
  WallpaperSetter& Wallpaper() { return m_Wallpaper; }

 signals:
  // The view asks the frame to carry out a command of the main menu.
  void commandRequested(int id);
  // The picture last asked for has been decoded (loaded) or refused, and the pane shows it.
  void loadEnded(bool loaded);
  // The last decode of the pane still running has ended.
  void idle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void DrawPicture(QPainter& painter, const QRect& area);
  void ReleasePicture();
  void Redecode();
  void OnDecoded(const QImage& image, const QSize& size);

  std::string m_strPath;       // asked for last, what the picture commands act on
  std::string m_strShownPath;  // of the picture (or refusal) shown, which the caption names
  bool m_bHasPicture = false;
  QImage m_Picture;
  int m_nPixelWidth = 0;
  int m_nPixelHeight = 0;
  QFont m_fontCaption;
  // A resize or a change of display mode draws the copy in hand scaled at
  // once, and decodes the picture anew at its new size once the pane is still.
  QTimer m_RedecodeTimer;
  QSize m_FailedSize;  // a size the file could no longer be decoded at
  QSize m_RedecodeSize;  // the size a decode under way is for; empty for a new picture
  PictureLoader m_Loader;
  WallpaperSetter m_Wallpaper{this};
};
