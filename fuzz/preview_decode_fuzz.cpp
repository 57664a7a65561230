// The preview's decoder given any bytes as a downloaded picture: JPEGs through
// libjpeg at a reduced scale, everything else through Qt's image readers.
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/PictureReader.h"

namespace {

// The decoder reads files: one for the whole run, written anew for each input.
const std::string& InputPath() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "preview_decode_fuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    static const std::string folder = dir;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return dir + "/picture";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  // The pane of an 800 x 600 window, below its caption band; full view on for inputs of odd length.
  QSize own;
  const QImage image = ReadPicture(QString::fromStdString(InputPath()), QRect(0, 22, 690, 450), size % 2 == 1, own);
  if (image.isNull() != !own.isValid()) std::abort();
  return 0;
}
