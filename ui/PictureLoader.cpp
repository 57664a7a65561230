#include "ui/PictureLoader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QImage>

#include "ui/PictureReader.h"

namespace {

// Qt's thread priorities do nothing for ordinary Linux threads; a thread's
// nice value does.
constexpr int kDecodeNice = 10;

}  // namespace

void YieldToTheWindow() {
  thread_local const bool lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDecodeNice) == 0;
  (void)lowered;
}

PictureLoader::PictureLoader(QObject* parent) : QObject(parent) { m_Pool.setMaxThreadCount(1); }

PictureLoader::~PictureLoader() {
  Drop();
  m_Pool.waitForDone();
}

void PictureLoader::Load(const QString& path, const QRect& area, bool fullShow) {
  Drop();
  const Request request = std::make_shared<std::atomic<bool>>(false);
  m_current = request;
  ++m_nRunning;
  m_Pool.start([this, request, path, area, fullShow] {
    YieldToTheWindow();
    QSize size;
    // A request dropped while it waited for the thread is not begun.
    QImage image = request->load() ? QImage() : ReadPicture(path, area, fullShow, size, request.get());
    // Delivered on the window's thread, where requests are made and dropped,
    // so that whether it is still wanted is decided in one place.
    QMetaObject::invokeMethod(
        this, [this, request, image = std::move(image), size] { Finish(request, image, size); }, Qt::QueuedConnection);
  });
}

void PictureLoader::Drop() {
  if (m_current) m_current->store(true);
  m_current.reset();
}

void PictureLoader::Finish(const Request& request, const QImage& image, const QSize& size) {
  --m_nRunning;
  if (request == m_current) {
    m_current.reset();
    emit loaded(image, size);
  }
  if (m_nRunning == 0) emit idle();
}
