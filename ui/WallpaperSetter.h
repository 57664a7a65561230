#pragma once
// The wallpaper commands, off the window's thread: the picture is converted
// to the bitmap on a thread of its own, one picture at a time, and once the
// bitmap is written the desktop is told on the window's thread. A newer
// request drops one still converting; the end of the object stops what still
// runs and waits for it.
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <string>

class QWidget;

class WallpaperSetter : public QObject {
  Q_OBJECT
 public:
  // The message that the desktop has no known setting is shown over window's window.
  explicit WallpaperSetter(QWidget* window);
  ~WallpaperSetter() override;

  // Converts the picture at path to bitmap and makes that the wallpaper in
  // style. With anyFormat any picture the preview reads, told by its content
  // (MakeAnyWallpaperBitmap), and a message when the desktop offers no setting
  // this knows; without, only ".jpg" and ".gif" pictures by their name
  // (MakeWallpaperBitmap), silently.
  void Set(const std::string& path, const std::string& bitmap, int style, bool anyFormat);
  // No conversion runs, dropped ones included.
  bool Idle() const { return m_nRunning == 0; }

 signals:
  // The newest request has ended: converted tells whether the bitmap was
  // written (and the desktop then told), known whether the desktop has a
  // setting this knows (false too when nothing was converted).
  void finished(bool converted, bool known);

 private:
  using Request = std::shared_ptr<std::atomic<bool>>;  // its cancel flag
  void Finish(const Request& request, bool converted, const std::string& bitmap, int style, bool anyFormat);

  QWidget* m_pWindow;
  QThreadPool m_Pool;
  Request m_current;
  int m_nRunning = 0;
};
