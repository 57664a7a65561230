#include "ui/PictureReader.h"

#include <QFile>
#include <QImageReader>
#include <string>

#include "files/JpegDecoder.h"
#include "files/JpegEighth.h"
#include "files/RgbImage.h"
#include "ui/PictureLayout.h"

namespace {

constexpr int kAllocationLimitMiB = static_cast<int>(kMaxPictureBytes / (1024 * 1024));

bool Allowed(const QSize& size) { return size.isValid() && PictureSizeAllowed(size.width(), size.height()); }

// A picture that has no room in the area is still read, at one pixel, so
// that a broken file is found out at once.
QSize DrawSize(const QRect& area, bool fullShow, const QSize& size) {
  const QSize drawn = PictureRect(area, size.width(), size.height(), fullShow).size();
  return drawn.isEmpty() ? QSize(1, 1) : drawn;
}

// A JPEG drawn at an eighth of its size or less is read from its block means
// alone; null when it is not drawn that small or that reading declines it
// (a file cut short among others).
QImage ReadJpegMeans(const std::string& path, const QSize& picture, const QSize& drawn) {
  if (drawn.width() * 8 > picture.width() + 7 || drawn.height() * 8 > picture.height() + 7) return {};
  RgbImage eighth;
  if (!ReadJpegEighth(path, eighth)) return {};
  const QImage image(eighth.pixels.data(), eighth.nWidth, eighth.nHeight, eighth.nWidth * 3, QImage::Format_RGB888);
  // Both leave eighth's pixels behind, which end with this call.
  return image.size() == drawn ? image.copy() : image.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage ReadPicture(const QString& path, const QRect& area, bool fullShow, QSize& size) {
  QImageReader reader(path);
  reader.setAllocationLimit(kAllocationLimitMiB);
  size = reader.size();
  QImage image;
  if (size.isValid()) {
    if (Allowed(size)) {
      const QSize drawn = DrawSize(area, fullShow, size);
      const bool jpeg = reader.format() == "jpeg";
      const std::string file = jpeg ? QFile::encodeName(path).toStdString() : std::string();
      if (jpeg) image = ReadJpegMeans(file, size, drawn);
      // Qt's JPEG reader fills in what a file cut short lacks: such a file is refused instead.
      if (image.isNull() && (!jpeg || JpegFileComplete(file))) {
        reader.setScaledSize(drawn);
        image = reader.read();
      }
    }
  } else {
    // A format whose header gives no size: read whole (within the allocation limit), then scaled.
    image = reader.read();
    size = image.size();
    if (!image.isNull() && Allowed(size))
      image = image.scaled(DrawSize(area, fullShow, size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
      image = QImage();
  }
  if (image.isNull()) size = QSize();
  return image;
}
