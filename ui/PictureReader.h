#pragma once
// The preview's decoder, kept free of widgets so that it can run on any
// thread and be fuzzed: a JPEG is read by libjpeg at its own reduced scale,
// an AVIF by libavif, PNG, GIF, BMP, ICO and WebP pictures by Qt's image
// readers, within the program's picture size limits, straight to the size the
// picture is drawn at. Which reader runs is decided by the file's first
// bytes, never by its name; anything else (SVG above all, whose drawing can
// take any time and cannot be stopped) is not read.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>

// Reads the picture at path at the size it takes in area (PictureRect);
// size receives the picture's own size. A null image (and an invalid size)
// when the file is not a picture of the formats above, is broken or cut
// short, is larger than kMaxPicturePixels, or once *cancel (when given) turns
// true. A JPEG is decoded at libjpeg's smallest scale at or above the drawn
// size (a progressive one also needs libjpeg's buffer of all its
// coefficients, and one with more than kMaxJpegScans scans is refused);
// every reader is held to kMaxPictureBytes. The image comes in the format the
// screen draws fastest.
QImage ReadPicture(const QString& path, const QRect& area, bool fullShow, QSize& size,
                   const std::atomic<bool>* cancel = nullptr);

// The picture at path whole, at its own size, with the readers and failures of ReadPicture.
QImage ReadWholePicture(const QString& path, const std::atomic<bool>* cancel = nullptr);
