#include "net/PictureDimensions.h"

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QLoggingCategory>
#include <algorithm>

namespace {

// How much of a whole picture is looked at for a header that ran past the
// first look: a JPEG's header may follow long metadata (an ICC profile, a
// large thumbnail).
constexpr size_t WHOLE_LOOK_BYTES = 1024 * 1024;

std::string Side(uint32_t pixels) { return pixels == 0 ? "*" : std::to_string(pixels); }

// A header not yet whole is the rule here, not a fault: the image readers'
// warnings about it ("JPEG datastream contains no image") would only fill the
// command's standard error.
QLoggingCategory::CategoryFilter s_previousFilter = nullptr;

void QuietImageReaders(QLoggingCategory* category) {
  if (s_previousFilter) s_previousFilter(category);
  if (qstrncmp(category->categoryName(), "qt.gui.imageio", 14) == 0) category->setEnabled(QtWarningMsg, false);
}

}  // namespace

bool ReadPictureDimensions(std::string_view bytes, uint32_t& width, uint32_t& height) {
  static const bool s_quiet = [] {
    s_previousFilter = QLoggingCategory::installFilter(&QuietImageReaders);
    return true;
  }();
  (void)s_quiet;
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return false;
  width = static_cast<uint32_t>(size.width());
  height = static_cast<uint32_t>(size.height());
  return true;
}

std::string DimensionsRefusal(uint32_t width, uint32_t height, const DimensionLimits& limits) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if ((limits.minWidth != 0 && width < limits.minWidth) || (limits.minHeight != 0 && height < limits.minHeight))
    return size + " is smaller than the " + Side(limits.minWidth) + "x" + Side(limits.minHeight) + " limit";
  if ((limits.maxWidth != 0 && width > limits.maxWidth) || (limits.maxHeight != 0 && height > limits.maxHeight))
    return size + " is larger than the " + Side(limits.maxWidth) + "x" + Side(limits.maxHeight) + " limit";
  return {};
}

bool DimensionCheck::Passes(int fd, uint64_t received, bool whole) {
  if (m_bDecided) return m_strRefusal.empty();
  if (!whole && (m_bLookedEarly || received < HEADER_LOOK_BYTES)) return true;
  m_bLookedEarly = true;
  std::string bytes(whole ? WHOLE_LOOK_BYTES : HEADER_LOOK_BYTES, '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  uint32_t width = 0, height = 0;
  if (n <= 0 || !ReadPictureDimensions(std::string_view(bytes.data(), static_cast<size_t>(n)), width, height)) {
    // Not yet told: the whole body may tell; once it is in, nothing will.
    m_bDecided = whole;
    return true;
  }
  m_bDecided = true;
  m_strRefusal = DimensionsRefusal(width, height, m_limits);
  return m_strRefusal.empty();
}
