#pragma once
// The preview's decoder: Qt's image readers, kept within the program's
// picture size limit, decoding straight to the size the picture is drawn at.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// Reads the picture at path at the size it takes in area (PictureRect);
// size receives the picture's own size. A null image (and an invalid size)
// when the file is not a picture Qt reads, is broken or cut short, or is larger than
// kMaxPicturePixels. Readers that decode scaled (JPEG) never hold the whole
// picture; the others are held to kMaxPictureBytes.
QImage ReadPicture(const QString& path, const QRect& area, bool fullShow, QSize& size);
