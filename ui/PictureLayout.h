#pragma once
// Where the preview draws: its caption text, the place of the picture in the
// picture area and the place of a banner. Sizes and scales are whole pixels
// and whole percentages, as the preview has always drawn them.
#include <QRect>
#include <QString>
#include <string>

constexpr int kCaptionHeight = 22;  // the caption band across the top
constexpr int kBannerBoxWidth = 435;
constexpr int kBannerBoxHeight = 120;

// The rectangle a picture of width x height pixels fills in area: stretched
// over the whole area in full view; otherwise at its own size when it fits,
// else scaled down by a whole percentage along the side that needs more
// shrinking (the height on a tie), centred. Empty when nothing can be drawn.
QRect PictureRect(const QRect& area, int width, int height, bool fullShow);

// The 435 x 120 box whose top-left corner takes a banner: centred in area,
// but never above or left of it.
QRect BannerBox(const QRect& area);

// The caption of a picture: "  <path>     <w>*<h>" when it is loaded,
// "Cannot open the image: <path>" when the decoder refused it, empty without a path.
QString CaptionText(const std::string& path, bool loaded, int width, int height);
