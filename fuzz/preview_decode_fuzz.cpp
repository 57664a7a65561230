// The preview's decoder given any bytes as a downloaded picture: JPEGs through
// libjpeg at a reduced scale, AVIF through libavif, PNG, GIF, BMP, ICO and
// WebP through Qt's image readers, anything else refused.
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "ui/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  // The pane of an 800 x 600 window, below its caption band; full view on for inputs of odd length.
  QSize own;
  const QImage image = ReadPicture(QString::fromStdString(file.Path()), QRect(0, 22, 690, 450), size % 2 == 1, own);
  FUZZ_CHECK(image.isNull() == !own.isValid());
  return 0;
}
