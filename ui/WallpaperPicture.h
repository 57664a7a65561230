#pragma once
// The picture that becomes the wallpaper, converted to the bitmap the desktop
// is given: any picture the preview reads, told by its content.
#include <atomic>
#include <string>

// Converts the picture at picturePath to the bitmap bmpPath. A JPEG (under
// any name) is read by libjpeg and a GIF by giflib, as the conversion by name
// reads them (a GIF's transparent pixels in its background colour); an AVIF,
// PNG, WebP, BMP or ICO picture by the preview's readers, transparent parts
// black. False, with bmpPath untouched, when the picture cannot be read
// (ReadWholePicture's failures), the conversion was cancelled (*cancel, when
// given, turned true) or the bitmap could not be written.
bool MakeAnyWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath,
                            const std::atomic<bool>* cancel = nullptr);
