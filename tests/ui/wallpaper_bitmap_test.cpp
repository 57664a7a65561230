// The wallpaper conversion: the JPEG and GIF decoders, the bitmap writer read
// back by Qt's own BMP reader, and the files that must change nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstring>

#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/WallpaperBitmap.h"
#include "support/CraftedJpeg.h"
#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"

namespace {

// Every pixel of image against reference, within tolerance on each channel.
void ExpectSamePixels(const RgbImage& image, const QImage& reference, int tolerance, const std::string& what) {
  ASSERT_EQ(image.nWidth, reference.width()) << what;
  ASSERT_EQ(image.nHeight, reference.height()) << what;
  int worst = 0;
  for (int y = 0; y < image.nHeight; ++y)
    for (int x = 0; x < image.nWidth; ++x) {
      const QColor a = PixelOf(image, x, y), b = reference.pixelColor(x, y);
      worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    }
  EXPECT_LE(worst, tolerance) << what;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

std::vector<QColor> Palette(int n) {
  std::vector<QColor> colours;
  for (int i = 0; i < n; ++i) colours.emplace_back((i * 53) % 256, (i * 101 + 7) % 256, (255 - i * 29 % 256));
  return colours;
}

class WallpaperBitmapTest : public ::testing::Test {
 protected:
  TempProgramDir dir;
};

}  // namespace

// Odd widths need row padding of 1, 2 and 3 bytes; width 4 needs none.
TEST_F(WallpaperBitmapTest, JpegAndGifPicturesBecomeBitmapsThatReadBackPixelForPixel) {
  for (const int width : {1, 3, 4, 5, 7, 33}) {
    const int height = 2 + width % 5;
    const std::string at = "width " + std::to_string(width);
    const std::string jpg = dir.File("p" + std::to_string(width) + ".jpg");
    ASSERT_TRUE(SavePicture(PatternImage(width, height), jpg, "JPG"));
    const std::string gif = dir.File("p" + std::to_string(width) + ".gif");
    ASSERT_TRUE(WriteGif(gif, width, height, Palette(16), 0, {PatternFrame(width, height, 16)}));

    for (const std::string& picture : {jpg, gif}) {
      RgbImage decoded;
      const bool isJpeg = picture == jpg;
      ASSERT_TRUE(isJpeg ? DecodeJpegFile(picture, decoded) : DecodeGifFile(picture, decoded)) << at;
      // Both decoders agree with Qt's (both JPEG readers are libjpeg: rounding at most).
      ExpectSamePixels(decoded, QImage(QString::fromStdString(picture)).convertToFormat(QImage::Format_RGB888),
                       isJpeg ? 2 : 0, at + " " + picture);

      const std::string bmp = dir.File("Wallpaper.bmp");
      ASSERT_TRUE(MakeWallpaperBitmap(picture, bmp)) << at;
      const std::string bytes = ReadFileBytes(bmp);
      const size_t rowSize = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
      ASSERT_EQ(bytes.size(), 54 + rowSize * height) << at;
      EXPECT_EQ(bytes.substr(0, 2), "BM");
      EXPECT_EQ(Le32(bytes, 2), bytes.size());
      EXPECT_EQ(Le32(bytes, 10), 54u);
      EXPECT_EQ(Le32(bytes, 14), 40u);
      EXPECT_EQ(Le32(bytes, 18), static_cast<uint32_t>(width));
      EXPECT_EQ(Le32(bytes, 22), static_cast<uint32_t>(height)) << "positive height: rows bottom-up";
      EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 24);
      // Padding bytes are zero; the last pixel of the first stored row is the bottom row's.
      for (int y = 0; y < height; ++y)
        for (size_t i = width * 3; i < rowSize; ++i) EXPECT_EQ(bytes[54 + y * rowSize + i], '\0') << at;
      EXPECT_EQ(static_cast<uint8_t>(bytes[54]), PixelOf(decoded, 0, height - 1).blue()) << at;

      const QImage readBack(QString::fromStdString(bmp));
      ASSERT_FALSE(readBack.isNull()) << at;
      ExpectSamePixels(decoded, readBack, 0, at + " read back from " + picture);
    }
  }
}

TEST_F(WallpaperBitmapTest, GifFirstFrameOnItsScreenWithTransparencyAndInterlace) {
  // A 5 x 4 frame at (2, 1) on a 9 x 7 screen, colour 3 transparent: the
  // screen shows the background colour (1) around the frame and through it.
  GifFrameSpec frame = PatternFrame(5, 4, 8);
  frame.left = 2;
  frame.top = 1;
  frame.transparent = 3;
  GifFrameSpec second = PatternFrame(9, 7, 8);  // a later frame never shows
  const std::vector<QColor> palette = Palette(8);
  const std::string path = dir.File("anim.gif");
  ASSERT_TRUE(WriteGif(path, 9, 7, palette, 1, {frame, second}));
  RgbImage image;
  ASSERT_TRUE(DecodeGifFile(path, image));
  ASSERT_EQ(image.nWidth, 9);
  ASSERT_EQ(image.nHeight, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inFrame = x >= 2 && x < 7 && y >= 1 && y < 5;
      const int index = inFrame ? frame.pixels[(y - 1) * 5 + (x - 2)] : 1;
      EXPECT_EQ(PixelOf(image, x, y), palette[index == 3 ? 1 : index]) << x << "," << y;
    }

  // Rows of an interlaced frame land where they belong.
  const std::string interlaced = dir.File("interlaced.gif");
  ASSERT_TRUE(WriteGif(interlaced, 6, 11, palette, 0, {PatternFrame(6, 11, 8, true)}));
  ASSERT_TRUE(DecodeGifFile(interlaced, image));
  ExpectSamePixels(image, QImage(QString::fromStdString(interlaced)).convertToFormat(QImage::Format_RGB888), 0,
                   "interlaced");
}

// What cannot become a wallpaper changes nothing, above all not the wallpaper
// written before.
TEST_F(WallpaperBitmapTest, BrokenUnsupportedAndOversizedPicturesLeaveTheBitmapAlone) {
  std::string jpegBytes;
  {
    const std::string good = dir.File("good.jpg");
    ASSERT_TRUE(SavePicture(PatternImage(64, 48), good, "JPG"));
    jpegBytes = ReadFileBytes(good);
  }
  ASSERT_TRUE(WriteGif(dir.File("good.gif"), 4, 4, Palette(4), 0, {PatternFrame(4, 4, 4)}));
  const std::string gifBytes = ReadFileBytes(dir.File("good.gif"));
  const std::string gifHeader = gifBytes.substr(0, 13);  // signature and screen descriptor

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated.jpg", jpegBytes.substr(0, jpegBytes.size() / 2)},
      {"header-only.jpg", jpegBytes.substr(0, 20)},
      {"empty.jpg", ""},
      {"text.jpg", "<html><body>Not here</body></html>"},
      {"gif-named.jpg", gifBytes},
      {"huge.jpg", JpegWithClaimedSize(jpegBytes, 30000, 30000)},
      {"no-frames.gif", gifHeader + std::string(1, '\x3b')},
      {"truncated.gif", gifBytes.substr(0, gifBytes.size() - 6)},
      {"jpeg-named.gif", jpegBytes},
      {"picture.jpeg", jpegBytes},  // ".jpeg" holds neither ".jpg" nor ".gif"
      {"picture.png", ReadFileBytes(dir.File("good.jpg"))},
      {"picture.bmp", jpegBytes},
  };
  // A GIF whose screen is 30000 x 30000 around a small frame.
  ASSERT_TRUE(WriteGif(dir.File("huge.gif"), 30000, 30000, Palette(4), 0, {PatternFrame(4, 4, 4)}));

  const std::string bmp = dir.File("Wallpaper.bmp");
  WriteFileBytes(bmp, "the wallpaper of before");
  std::vector<std::string> paths = {dir.File("huge.gif")};
  for (const Case& c : cases) {
    WriteFileBytes(dir.File(c.name), c.bytes);
    paths.push_back(dir.File(c.name));
  }
  paths.push_back(dir.File("missing.jpg"));
  for (const std::string& path : paths) {
    EXPECT_FALSE(MakeWallpaperBitmap(path, bmp)) << path;
    EXPECT_EQ(ReadFileBytes(bmp), "the wallpaper of before") << path;
  }
  // Nothing but the old wallpaper is left in the folder: no half-written temporary files.
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList({"Wallpaper.bmp?*"}, QDir::Files | QDir::Hidden),
            QStringList());

  RgbImage image;
  EXPECT_FALSE(DecodeJpegFile(dir.File("huge.jpg"), image));
  EXPECT_TRUE(image.pixels.empty());
}

TEST_F(WallpaperBitmapTest, ExtensionTestTakesTheLowerCasedPathAnywhere) {
  ASSERT_TRUE(SavePicture(PatternImage(3, 3), dir.File("a.jpg"), "JPG"));
  const std::string jpegBytes = ReadFileBytes(dir.File("a.jpg"));
  ASSERT_TRUE(WriteGif(dir.File("a.gif"), 3, 3, Palette(4), 0, {PatternFrame(3, 3, 4)}));
  const std::string gifBytes = ReadFileBytes(dir.File("a.gif"));
  struct Case {
    const char* name;
    const std::string* bytes;
    bool converted;
  };
  const Case cases[] = {
      {"SHOUT.JPG", &jpegBytes, true},
      {"photo.jpg.gif", &jpegBytes, true},   // ".jpg" is looked for first
      {"Anim.Gif", &gifBytes, true},
      {"x.jpgfile", &jpegBytes, true},       // anywhere in the path
      {"photo.gif.jpg", &gifBytes, false},   // read as JPEG: it is not one
  };
  for (const Case& c : cases) {
    const std::string bmp = dir.File(std::string(c.name) + ".bmp");
    WriteFileBytes(dir.File(c.name), *c.bytes);
    EXPECT_EQ(MakeWallpaperBitmap(dir.File(c.name), bmp), c.converted) << c.name;
  }
}

TEST_F(WallpaperBitmapTest, EncoderRefusesImagesThatDoNotMatchTheirSize) {
  RgbImage image;
  image.nWidth = 3;
  image.nHeight = 2;
  image.pixels.assign(17, 0);
  EXPECT_TRUE(EncodeBmp(image).empty());
  image.pixels.assign(18, 0);
  EXPECT_EQ(EncodeBmp(image).size(), 54u + 2 * 12);
  EXPECT_TRUE(EncodeBmp(RgbImage{}).empty());
}

// libjpeg's end-of-data warning refuses a file cut short; an embedded thumbnail's end marker does not fool it.
TEST_F(WallpaperBitmapTest, JpegCutShortIsRefusedWhateverItsThumbnailOrTrailerSay) {
  ASSERT_TRUE(SavePicture(PatternImage(300, 200), dir.File("main.jpg"), "JPG"));
  ASSERT_TRUE(SavePicture(PatternImage(16, 12), dir.File("thumb.jpg"), "JPG"));
  const std::string main = ReadFileBytes(dir.File("main.jpg"));
  const std::string thumb = ReadFileBytes(dir.File("thumb.jpg"));
  // An APP1 segment carrying a whole JPEG of its own, markers and all, right after the start marker.
  const std::string app1Body = std::string("Exif\0\0", 6) + thumb;
  const size_t app1Length = app1Body.size() + 2;
  const std::string app1 = std::string("\xff\xe1") + static_cast<char>(app1Length >> 8) +
                           static_cast<char>(app1Length & 0xff) + app1Body;
  const std::string withThumb = main.substr(0, 2) + app1 + main.substr(2);
  std::vector<JpegCut> cases = JpegCuts(main);
  ASSERT_FALSE(cases.empty());
  cases.push_back({"thumbnail, whole", withThumb, true});
  cases.push_back({"thumbnail, cut in the scan", withThumb.substr(0, withThumb.size() - 40), false});
  cases.push_back({"cut after 100 bytes", main.substr(0, 100), false});
  for (const JpegCut& c : cases) {
    WriteFileBytes(dir.File("case.jpg"), c.bytes);
    RgbImage image;
    EXPECT_EQ(DecodeJpegFile(dir.File("case.jpg"), image), c.whole) << c.name;
    EXPECT_EQ(image.pixels.empty(), !c.whole) << c.name;
  }
}
