/*
 * Places what the preview draws, from its arguments alone and with the header's constants:
 * PictureRect fits a picture into the picture area, BannerBox puts the fixed banner box near the
 * area's centre, and CaptionText builds the caption string.
 */
#include "ui/PictureLayout.h"

#include <algorithm>
#include <cstdint>

QRect PictureRect(const QRect& area, int width, int height, bool fullShow) {
  const int areaWidth = area.width();
  const int areaHeight = area.height();
  // A pane squeezed below its caption band has no picture area at all.
  if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return {};
  if (fullShow) return area;

  const int left = area.x();
  const int top = area.y();
  // The integer centre of the area; the odd pixel of an odd width or height falls to the right or
  // bottom.
  const int cx = (left + left + areaWidth) / 2;
  const int cy = (top + top + areaHeight) / 2;
  // Pictures may be far taller or wider than the pane: scale in 64 bits.
  const auto scaled = [](int side, int64_t percent) { return static_cast<int>(side * percent / 100); };
  const auto byWidth = [&](int64_t percent) {
    const int h = scaled(height, percent);
    return QRect(left, cy - h / 2, areaWidth, h);
  };
  const auto byHeight = [&](int64_t percent) {
    const int w = scaled(width, percent);
    return QRect(cx - w / 2, top, w, areaHeight);
  };
  // Whole percentages that truncate: an area 400 x 300 and a picture 800 x 400 give pw 50 and ph
  // 75.
  const int64_t pw = int64_t{areaWidth} * 100 / width;
  const int64_t ph = int64_t{areaHeight} * 100 / height;
  if (width <= areaWidth && height <= areaHeight) return QRect(cx - width / 2, cy - height / 2, width, height);
  if (height <= areaHeight) return byWidth(pw);
  if (width <= areaWidth) return byHeight(ph);
  // With both sides too large, the smaller percentage wins: 800 x 400 in 400 x 300 takes
  // byWidth(50), a 400 x 200 rectangle centred vertically. Equal percentages fall to byHeight.
  return pw < ph ? byWidth(pw) : byHeight(ph);
}

QRect BannerBox(const QRect& area) {
  const int cx = (area.x() + area.x() + area.width()) / 2;
  const int cy = (area.y() + area.y() + area.height()) / 2;
  // The offsets 220 and 60 are about half the box. In a 200 x 100 area at the origin, cx - 220 is
  // -120, so max clamps the corner to 0.
  return QRect(std::max(area.x(), cx - 220), std::max(area.y(), cy - 60), kBannerBoxWidth, kBannerBoxHeight);
}

QString CaptionText(const std::string& path, bool loaded, int width, int height) {
  if (path.empty()) return {};
  const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  if (!loaded) return QStringLiteral("Cannot open the image: ") + text;
  // One pass: a path holding "%2" stays as it is.
  return QStringLiteral("  %1     %2*%3").arg(text, QString::number(width), QString::number(height));
}
