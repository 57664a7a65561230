// The JPEG decoder over libjpeg: the scale it picks, the files cut short it
// refuses at any scale, the crafted files it must get through, CMYK and grey
// pictures, the size limit and cancelling.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QColor>
#include <QImage>
#include <cstdio>

#include "files/JpegDecoder.h"
#include "support/CraftedJpeg.h"
#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"

namespace {

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;  // the picture's own size
  RgbImage image;
  bool asked = false;  // whether the wanted size was asked for
};

// Decodes bytes, wanting at least minWidth x minHeight.
Decoded Decode(const std::string& bytes, int minWidth, int minHeight, const std::atomic<bool>* cancel = nullptr) {
  Decoded d;
  const JpegFile file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
  const auto wanted = [&](int, int, int& w, int& h) {
    d.asked = true;
    w = minWidth;
    h = minHeight;
  };
  d.ok = DecodeJpeg(file.get(), wanted, cancel, d.image, d.width, d.height);
  return d;
}

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
}

std::string Jpeg(const QImage& image) {
  TempProgramDir dir;
  EXPECT_TRUE(SavePicture(image, dir.File("p.jpg"), "JPG"));
  return ReadFileBytes(dir.File("p.jpg"));
}

// A JPEG written by libjpeg from rows of components pixels each; progressive
// in libjpeg's own ten scans, arithmetic-coded, when so asked.
std::string LibjpegFile(int width, int height, J_COLOR_SPACE space, int components, const std::vector<uint8_t>& pixel,
                        bool progressive = false, bool arithmetic = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

}  // namespace

TEST(JpegDecoderTest, ReadsAtTheSmallestEighthThatIsAtLeastTheSizeWanted) {
  const std::string jpeg = Jpeg(SolidImage(801, 601, QColor(200, 40, 90)));
  struct Case {
    int minWidth, minHeight;
    int width, height;  // decoded
  };
  const Case cases[] = {
      {0, 0, 101, 76},          // an eighth, rounded up
      {101, 76, 101, 76},
      {102, 10, 201, 151},      // two eighths: the width needs it
      {10, 152, 301, 226},      // three eighths: the height needs it
      {500, 376, 501, 376},     // five eighths
      {801, 601, 801, 601},     // the whole picture
      {5000, 5000, 801, 601},   // never more than the whole
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(jpeg, c.minWidth, c.minHeight);
    ASSERT_TRUE(d.ok) << c.minWidth << "x" << c.minHeight;
    EXPECT_EQ(d.width, 801);
    EXPECT_EQ(d.height, 601);
    EXPECT_EQ(d.image.nWidth, c.width) << c.minWidth << "x" << c.minHeight;
    EXPECT_EQ(d.image.nHeight, c.height) << c.minWidth << "x" << c.minHeight;
    EXPECT_EQ(d.image.pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
    EXPECT_TRUE(Near(PixelOf(d.image, c.width / 2, c.height / 2), QColor(200, 40, 90)));
  }
}

// libjpeg fills in what a file cut short lacks; its end-of-data warning is what refuses it, at any scale.
TEST(JpegDecoderTest, FilesCutShortAreRefusedAtEveryScale) {
  const std::vector<JpegCut> cases = JpegCuts(Jpeg(PatternImage(640, 480)));
  ASSERT_FALSE(cases.empty());
  for (const JpegCut& c : cases)
    for (const int min : {1, 200, 640}) {
      const Decoded d = Decode(c.bytes, min, min);
      EXPECT_EQ(d.ok, c.whole) << c.name << " at " << min;
      if (!c.whole) {
        EXPECT_TRUE(d.image.pixels.empty()) << c.name;
        EXPECT_EQ(d.width, 0) << c.name;
      }
    }
}

TEST(JpegDecoderTest, CraftedFilesAreReadSafely) {
  const std::string jpeg = Jpeg(SolidImage(64, 48, QColor(30, 160, 220)));
  // 8000 x 6000 with a restart every 65535 units and 65 000 restart markers:
  // libjpeg takes the few markers it has room for and steps over the rest.
  const Decoded flood = Decode(JpegWithRestartFlood(jpeg, 8000, 6000, 65000), 600, 450);
  EXPECT_TRUE(flood.ok);
  EXPECT_EQ(flood.width, 8000);
  EXPECT_EQ(flood.image.nWidth, 1000);
  EXPECT_EQ(flood.image.nHeight, 750);

  // 16 MiB of junk as the scan of an 8000 x 6000 picture: damaged data, read as such.
  const Decoded junk = Decode(JpegWithJunkScan(jpeg, 8000, 6000, 16 << 20), 600, 450);
  EXPECT_EQ(junk.image.pixels.size(), junk.ok ? size_t{1000} * 750 * 3 : 0);

  // 4 MiB of fill bytes before the scan change nothing.
  const Decoded filled = Decode(JpegWithFillBeforeScan(jpeg, 4 << 20), 64, 48);
  ASSERT_TRUE(filled.ok);
  EXPECT_TRUE(Near(PixelOf(filled.image, 32, 24), QColor(30, 160, 220)));

  // A header claiming more than the limit is refused before the size is even asked for.
  const Decoded huge = Decode(JpegWithClaimedSize(jpeg, 30000, 30000), 1, 1);
  EXPECT_FALSE(huge.ok);
  EXPECT_FALSE(huge.asked);
  EXPECT_TRUE(huge.image.pixels.empty());
  // Within the limit, but far too small a file for so many blocks: refused just as early.
  const Decoded forged = Decode(JpegWithClaimedSize(jpeg, 8000, 6000), 600, 450);
  EXPECT_FALSE(forged.ok);
  EXPECT_FALSE(forged.asked);
}

TEST(JpegDecoderTest, CmykAndGreyPicturesComeOutInRgb) {
  // Adobe's inverted CMYK: 255 is no ink. Cyan and half black: (0, 128, 128).
  const Decoded cmyk = Decode(LibjpegFile(40, 30, JCS_CMYK, 4, {0, 255, 255, 128}), 40, 30);
  ASSERT_TRUE(cmyk.ok);
  EXPECT_TRUE(Near(PixelOf(cmyk.image, 20, 15), QColor(0, 128, 128))) << PixelOf(cmyk.image, 20, 15).name().toStdString();
  const Decoded grey = Decode(LibjpegFile(40, 30, JCS_GRAYSCALE, 1, {90}), 5, 4);
  ASSERT_TRUE(grey.ok);
  EXPECT_EQ(grey.image.nWidth, 5);
  EXPECT_TRUE(Near(PixelOf(grey.image, 2, 2), QColor(90, 90, 90)));
}

TEST(JpegDecoderTest, ACancelledDecodeEndsWithNothing) {
  const std::string jpeg = Jpeg(PatternImage(640, 480));
  std::atomic<bool> cancel{true};
  const Decoded before = Decode(jpeg, 640, 480, &cancel);
  EXPECT_FALSE(before.ok);
  EXPECT_TRUE(before.image.pixels.empty());
  // Cancelled once the header is read, as a newer preview request does.
  cancel = false;
  Decoded during;
  const JpegFile file(fmemopen(const_cast<char*>(jpeg.data()), jpeg.size(), "rb"));
  EXPECT_FALSE(DecodeJpeg(file.get(), [&](int, int, int&, int&) { cancel = true; }, &cancel, during.image, during.width,
                          during.height));
  EXPECT_TRUE(during.image.pixels.empty());
  cancel = false;
  EXPECT_TRUE(Decode(jpeg, 640, 480, &cancel).ok);
}

// Each scan may take a pass over the whole picture: a file with more scans
// than any real one has is refused, however it is coded and whatever the scale.
TEST(JpegDecoderTest, MoreScansThanTheLimitAreRefused) {
  const std::string huffman = ProgressiveJpeg(PatternImage(96, 64));
  const std::string arithmetic = LibjpegFile(96, 64, JCS_RGB, 3, {200, 30, 90}, true, true);
  struct Case {
    int scans;
    bool read;
  };
  for (const std::string* source : {&huffman, &arithmetic}) {
    const char* coding = source == &huffman ? "Huffman" : "arithmetic";
    ASSERT_TRUE(Decode(*source, 96, 64).ok) << coding;
    for (const Case c : {Case{kMaxJpegScans, true}, Case{kMaxJpegScans + 1, false}, Case{1891, false}}) {
      const std::string jpeg = JpegWithScans(*source, c.scans);
      ASSERT_FALSE(jpeg.empty()) << coding;
      for (const int wanted : {96, 12}) {
        const Decoded d = Decode(jpeg, wanted, wanted * 2 / 3);
        EXPECT_EQ(d.ok, c.read) << coding << ", " << c.scans << " scans, wanted " << wanted;
        EXPECT_EQ(d.image.pixels.empty(), !c.read);
      }
    }
  }
  // A larger picture reaches the limit of the scans' blocks long before that
  // of their number: 4096 x 4096 has 262 144 luma blocks, each pass over them
  // the repeated scan makes counts them all.
  QImage grey(4096, 4096, QImage::Format_RGB888);
  grey.fill(QColor(120, 130, 140));
  const std::string large = ProgressiveJpeg(grey);
  EXPECT_TRUE(Decode(large, 512, 512).ok);
  const Decoded many = Decode(JpegWithScans(large, kMaxJpegScanBlocks / (4096 / 8 * 4096 / 8) + 20), 512, 512);
  EXPECT_FALSE(many.ok);
  EXPECT_TRUE(many.image.pixels.empty());
}

// Only a file that begins as a JPEG is handed to libjpeg: everything else goes to the other readers.
TEST(JpegDecoderTest, OpenJpegFileTakesOnlyFilesThatStartAsAJpeg) {
  TempProgramDir dir;
  const std::string jpeg = Jpeg(PatternImage(16, 12));
  struct Case {
    const char* name;
    std::string bytes;
    bool jpeg;
  };
  const Case cases[] = {
      {"whole", jpeg, true},
      {"start marker alone", "\xff\xd8", true},
      {"GIF", "GIF89a........", false},
      {"PNG", "\x89PNG\r\n\x1a\n", false},
      {"first byte alone", "\xff", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.File("case"), c.bytes);
    const JpegFile file = OpenJpegFile(dir.File("case"));
    ASSERT_EQ(file != nullptr, c.jpeg) << c.name;
    if (file) {
      EXPECT_EQ(std::ftell(file.get()), 0) << c.name;
    }
  }
  EXPECT_EQ(OpenJpegFile(dir.File("missing.jpg")), nullptr);
  // Opened at its start, the file decodes as it is.
  WriteFileBytes(dir.File("p.jpg"), jpeg);
  RgbImage image;
  int width = 0, height = 0;
  EXPECT_TRUE(DecodeJpeg(OpenJpegFile(dir.File("p.jpg")).get(), [](int, int, int&, int&) {}, nullptr, image, width,
                         height));
  EXPECT_EQ(width, 16);
}
