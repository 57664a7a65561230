// The AVIF decoder over libavif: pictures of each depth and subsampling, with
// and without alpha, come out as their pixels; files broken, cut, forged
// beyond the size and memory limits or cancelled come out as nothing.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "files/AvifDecoder.h"
#include "files/RgbImage.h"
#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"

namespace {

QColor PixelOf(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.nWidth + x) * 4;
  return QColor(p[0], p[1], p[2], p[3]);
}

// The largest difference of any channel, alpha included, over the whole picture.
int WorstDifference(const RgbaImage& decoded, const QImage& source) {
  int worst = 0;
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      const QColor a = PixelOf(decoded, x, y), b = source.pixelColor(x, y);
      worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                        std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
    }
  return worst;
}

// Colours over a picture, and alpha falling from left to right.
QImage Translucent(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(200, 40 + y * 4, 90, 255 - x * 255 / (width - 1)));
  return image;
}

}  // namespace

TEST(AvifDecoderTest, EachDepthSubsamplingAndAlphaComesOutAsItsPixels) {
  TempProgramDir dir;
  struct Case {
    const char* name;
    QImage image;
    int depth, subsampling;
    int tolerance;  // of the encoder's colour conversion, on every channel
    bool alpha;
  };
  const Case cases[] = {
      {"pattern, 8-bit 4:4:4", PatternImage(37, 23), 8, 444, 6, false},
      {"solid, 8-bit 4:2:0", SolidImage(40, 30, QColor(30, 160, 220)), 8, 420, 6, false},
      {"solid, 10-bit 4:2:2", SolidImage(17, 9, QColor(250, 250, 10)), 10, 422, 6, false},
      {"solid, 12-bit 4:4:4", SolidImage(8, 8, QColor(0, 0, 0)), 12, 444, 6, false},
      {"grey, 8-bit 4:0:0", SolidImage(16, 16, QColor(128, 128, 128)), 8, 400, 6, false},
      {"translucent, 8-bit 4:4:4", Translucent(24, 20), 8, 444, 6, true},
  };
  for (const Case& c : cases) {
    const std::string avif = AvifOf(c.image, c.depth, c.subsampling);
    ASSERT_FALSE(avif.empty()) << c.name << ": libavif has no encoder";
    const std::string path = dir.File("p.png");  // the name says nothing
    WriteFileBytes(path, avif);
    EXPECT_TRUE(IsAvifFile(path)) << c.name;
    RgbaImage fromFile, fromBytes;
    ASSERT_TRUE(DecodeAvifFile(path, fromFile)) << c.name;
    ASSERT_TRUE(DecodeAvifBytes(reinterpret_cast<const uint8_t*>(avif.data()), avif.size(), fromBytes)) << c.name;
    EXPECT_EQ(fromFile.pixels, fromBytes.pixels) << c.name;
    ASSERT_EQ(fromFile.nWidth, c.image.width()) << c.name;
    ASSERT_EQ(fromFile.nHeight, c.image.height()) << c.name;
    ASSERT_EQ(fromFile.pixels.size(), static_cast<size_t>(c.image.width()) * c.image.height() * 4) << c.name;
    EXPECT_EQ(fromFile.bAlpha, c.alpha) << c.name;
    EXPECT_LE(WorstDifference(fromFile, c.image.convertToFormat(QImage::Format_RGBA8888)), c.tolerance) << c.name;
  }
}

TEST(AvifDecoderTest, BrokenForgedAndCancelledFilesComeOutAsNothing) {
  TempProgramDir dir;
  const std::string avif = AvifOf(PatternImage(32, 24));
  const std::string deep = AvifOf(Translucent(16, 16), 12, 444);
  ASSERT_FALSE(avif.empty());
  ASSERT_FALSE(deep.empty());
  ASSERT_TRUE(SavePicture(PatternImage(8, 8), dir.File("p.png"), "PNG"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "<html>no picture</html>"},
      {"a PNG", ReadFileBytes(dir.File("p.png"))},
      {"the file type box alone", avif.substr(0, 32)},
      {"cut in its boxes", avif.substr(0, avif.size() / 4)},
      {"cut in its picture data", avif.substr(0, avif.size() - 20)},
      // More pixels than kMaxPicturePixels, claimed before anything is decoded.
      {"30000 x 30000", AvifWithClaimedSize(avif, 30000, 30000)},
      {"9000 x 9000", AvifWithClaimedSize(avif, 9000, 9000)},
      // Pixels within the limit, but 12-bit planes with alpha would take 512 MiB.
      {"8192 x 8192, 12-bit with alpha", AvifWithClaimedSize(deep, 8192, 8192)},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.File("case.avif"), c.bytes);
    RgbaImage image;
    image.nWidth = 1;  // left over from before: cleared on failure
    EXPECT_FALSE(DecodeAvifFile(dir.File("case.avif"), image)) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
    EXPECT_EQ(image.nWidth, 0) << c.name;
    EXPECT_FALSE(DecodeAvifBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image)) << c.name;
  }
  EXPECT_FALSE(IsAvifFile(dir.File("p.png")));
  EXPECT_FALSE(IsAvifFile(dir.File("missing.avif")));

  WriteFileBytes(dir.File("p.avif"), avif);
  std::atomic<bool> cancel{true};
  RgbaImage image;
  EXPECT_FALSE(DecodeAvifFile(dir.File("p.avif"), image, &cancel));
  EXPECT_TRUE(image.pixels.empty());
  cancel = false;
  EXPECT_TRUE(DecodeAvifFile(dir.File("p.avif"), image, &cancel));
}
