#include "ui/PictureReader.h"

#include <QFile>
#include <QImageReader>
#include <cstdio>
#include <functional>
#include <utility>

#include "files/AvifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/RgbImage.h"
#include "ui/PictureLayout.h"

namespace {

constexpr int kAllocationLimitMiB = static_cast<int>(kMaxPictureBytes / (1024 * 1024));

// The size a picture of the given own size is wanted at.
using SizeWanted = std::function<QSize(const QSize& own)>;

bool Allowed(const QSize& size) { return size.isValid() && PictureSizeAllowed(size.width(), size.height()); }

// The raster formats taken from Qt's readers, as a reader names the format it
// found in the file's first bytes. JPEG and AVIF have decoders of their own.
bool QtFormatAllowed(const QByteArray& format) {
  for (const char* allowed : {"png", "gif", "bmp", "ico", "webp"})
    if (format == allowed) return true;
  return false;
}

// A picture that has no room in the area is still read, at one pixel, so
// that a broken file is found out at once.
QSize DrawSize(const QRect& area, bool fullShow, const QSize& size) {
  const QSize drawn = PictureRect(area, size.width(), size.height(), fullShow).size();
  return drawn.isEmpty() ? QSize(1, 1) : drawn;
}

// Taken by value so that a reader's own image is converted in place, not
// copied first. libjpeg's rows wrapped as RGB888, and libavif's as RGBA8888,
// still get pixels of their own: a change of format away from borrowed pixels
// always makes new ones.
QImage Scaled(QImage image, const QSize& drawn) {
  if (image.size() != drawn) image = image.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return image;
}

// A file whose reads fail once the read is cancelled: Qt's readers then give up.
class CancellableFile : public QFile {
 public:
  CancellableFile(const QString& path, const std::atomic<bool>* cancel) : QFile(path), m_cancel(cancel) {}

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) return -1;
    return QFile::readData(data, maxSize);
  }

 private:
  const std::atomic<bool>* m_cancel;
};

QImage ReadJpeg(std::FILE* file, const SizeWanted& sizeWanted, QSize& size, const std::atomic<bool>* cancel) {
  QSize drawn;
  RgbImage rgb;
  int width = 0, height = 0;
  const auto wanted = [&](int w, int h, int& minWidth, int& minHeight) {
    drawn = sizeWanted(QSize(w, h));
    minWidth = drawn.width();
    minHeight = drawn.height();
  };
  if (!DecodeJpeg(file, wanted, cancel, rgb, width, height)) return {};
  size = QSize(width, height);
  // Scaled leaves rgb's pixels behind, which end with this call.
  return Scaled(QImage(rgb.pixels.data(), rgb.nWidth, rgb.nHeight, rgb.nWidth * 3, QImage::Format_RGB888), drawn);
}

QImage ReadAvif(const std::string& localPath, const SizeWanted& sizeWanted, QSize& size,
                const std::atomic<bool>* cancel) {
  RgbaImage rgba;
  if (!DecodeAvifFile(localPath, rgba, cancel)) return {};
  size = QSize(rgba.nWidth, rgba.nHeight);
  const QImage::Format format = rgba.bAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
  // Scaled leaves rgba's pixels behind, which end with this call.
  return Scaled(QImage(rgba.pixels.data(), rgba.nWidth, rgba.nHeight, rgba.nWidth * 4, format), sizeWanted(size));
}

QImage ReadWithQt(const QString& path, const SizeWanted& sizeWanted, QSize& size, const std::atomic<bool>* cancel) {
  CancellableFile file(path, cancel);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  if (!QtFormatAllowed(reader.format())) return {};
  reader.setAllocationLimit(kAllocationLimitMiB);
  size = reader.size();
  if (size.isValid()) {
    if (!Allowed(size)) return {};
    const QSize drawn = sizeWanted(size);
    reader.setScaledSize(drawn);
    QImage image = reader.read();
    return image.isNull() ? QImage() : Scaled(std::move(image), drawn);
  }
  // A format whose header gives no size: read whole (within the allocation limit), then scaled.
  QImage image = reader.read();
  size = image.size();
  if (image.isNull() || !Allowed(size)) return {};
  return Scaled(std::move(image), sizeWanted(size));
}

QImage Read(const QString& path, const SizeWanted& sizeWanted, QSize& size, const std::atomic<bool>* cancel) {
  size = QSize();
  QImage image;
  const std::string localPath = QFile::encodeName(path).toStdString();
  if (const JpegFile file = OpenJpegFile(localPath))
    image = ReadJpeg(file.get(), sizeWanted, size, cancel);
  else if (IsAvifFile(localPath))
    image = ReadAvif(localPath, sizeWanted, size, cancel);
  else
    image = ReadWithQt(path, sizeWanted, size, cancel);
  if (image.isNull()) size = QSize();
  return image;
}

}  // namespace

QImage ReadPicture(const QString& path, const QRect& area, bool fullShow, QSize& size, const std::atomic<bool>* cancel) {
  return Read(path, [&](const QSize& own) { return DrawSize(area, fullShow, own); }, size, cancel);
}

QImage ReadWholePicture(const QString& path, const std::atomic<bool>* cancel) {
  QSize size;
  return Read(path, [](const QSize& own) { return own; }, size, cancel);
}
