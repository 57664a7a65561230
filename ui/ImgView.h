#pragma once
// The preview pane below the job list: the picture of the row selected in a
// Downloaded view under a caption band with its path and size, or a banner
// saying why there is none. Its context menu offers the frame's picture commands.
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <string>

class QMenu;

class CImgView : public QFrame {
  Q_OBJECT
 public:
  explicit CImgView(QWidget* parent = nullptr);

  // Shows the picture at path. False when it was not loaded: while another
  // load runs (nothing changes), when no file is there (the path becomes ""),
  // or when the decoder refuses the file (the path is kept).
  bool LoadPicture(const std::string& path);
  // Drops the picture and the path; nothing while a load runs.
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
  // The context menu (171): all its items enabled only while there is a path.
  QMenu* CreateContextMenu();

 signals:
  // The view asks the frame to carry out a command of the main menu.
  void commandRequested(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void DrawPicture(QPainter& painter, const QRect& area);
  void ReleasePicture();
  void Redecode();

  std::string m_strPath;
  bool m_bHasPicture = false;
  QImage m_Picture;
  int m_nPixelWidth = 0;
  int m_nPixelHeight = 0;
  uint8_t m_bIdle = 1;
  QFont m_fontCaption;
  // A resize or a change of display mode draws the copy in hand scaled at
  // once, and decodes the picture anew at its new size once the pane is still.
  QTimer m_RedecodeTimer;
  QSize m_FailedSize;  // a size the file could no longer be decoded at
};
