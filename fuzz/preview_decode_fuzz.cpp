// The preview's decoder given any bytes as a downloaded picture: JPEGs through
// libjpeg at a reduced scale, everything else through Qt's image readers.
#include <sys/mman.h>
#include <unistd.h>

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoder reads files: the input as a file in memory, by its name under /proc.
  const int fd = memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const QString path = QString::fromStdString("/proc/self/fd/" + std::to_string(fd));
  // The pane of an 800 x 600 window, below its caption band; full view on for inputs of odd length.
  QSize own;
  const QImage image = ReadPicture(path, QRect(0, 22, 690, 450), size % 2 == 1, own);
  if (image.isNull() != !own.isValid()) std::abort();
  close(fd);
  return 0;
}
