/*
 * Runs each wallpaper request's conversion on a one-thread pool and finishes it on the object's
 * own thread. Set raises the previous request's cancel flag and counts the new request as running.
 * The worker converts unless it is already cancelled, then queues Finish. Finish counts every
 * request down but acts only on the current one.
 */
#include "ui/WallpaperSetter.h"

#include <QMessageBox>
#include <QWidget>

#include "files/WallpaperBitmap.h"
#include "platform/DesktopWallpaper.h"
#include "ui/PictureLoader.h"
#include "ui/WallpaperPicture.h"

WallpaperSetter::WallpaperSetter(QWidget* window) : m_pWindow(window) { m_Pool.setMaxThreadCount(1); }

WallpaperSetter::~WallpaperSetter() {
  // The current flag is raised before the wait, so a conversion that still checks it can stop
  // early.
  if (m_current) m_current->store(true);
  m_Pool.waitForDone();
}

void WallpaperSetter::Set(const std::string& path, const std::string& bitmap, int style, bool anyFormat) {
  if (m_current) m_current->store(true);
  const Request request = std::make_shared<std::atomic<bool>>(false);
  m_current = request;
  ++m_nRunning;
  // One thread: an older conversion, even one too far along to stop, writes
  // the bitmap before the newer one does.
  m_Pool.start([this, request, path, bitmap, style, anyFormat] {
    YieldToTheWindow();
    const bool converted = !request->load() && (anyFormat ? MakeAnyWallpaperBitmap(path, bitmap, request.get())
                                                          : MakeWallpaperBitmap(path, bitmap, request.get()));
    QMetaObject::invokeMethod(
        this, [this, request, converted, bitmap, style, anyFormat] { Finish(request, converted, bitmap, style, anyFormat); },
        Qt::QueuedConnection);
  });
}

void WallpaperSetter::Finish(const Request& request, bool converted, const std::string& bitmap, int style,
                             bool anyFormat) {
  --m_nRunning;
  // A request that was superseded after it started has its result dropped: there is no desktop
  // call and no finished signal.
  if (request != m_current) return;
  m_current.reset();
  // SetDesktopWallpaper is not reached when the conversion failed, so known is false then too.
  const bool known = converted && SetDesktopWallpaper(bitmap, style);
  emit finished(converted, known);
  // The message is shown only for anyFormat requests whose bitmap was written but whose desktop
  // had no known setting.
  if (!converted || known || !anyFormat) return;
  // Not waited for: the window goes on while the message is shown.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvidane"),
                              QStringLiteral("This desktop offers no wallpaper setting that Corvidane knows. The "
                                             "picture is converted to %1: make that the wallpaper in the desktop's "
                                             "own settings.")
                                  .arg(QString::fromStdString(bitmap)),
                              QMessageBox::Ok, m_pWindow->window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}
