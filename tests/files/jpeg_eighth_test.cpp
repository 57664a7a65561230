/*
 * Tests the reader of a JPEG at an eighth of its size, DecodeJpegEighth over bytes and
 * ReadJpegEighth over a file. Encode writes photo-like pictures through libjpeg in many layouts:
 * sampling, restarts, progressive, RGB, one scan per component. Each eighth is then compared with
 * libjpeg's own 1/8 decode, and the one-thread reading is checked against the two-thread reading
 * pixel for pixel. Randomly altered files must give either a whole image or an empty one, and
 * files the reader does not take must give false with no pixels.
 */
#include "files/JpegEighth.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"

namespace {

// Values for DecodeJpegEighth's splitBytes: the largest size_t for the one-thread reading and 1
// for the two-thread reading, the two the tests compare.
constexpr size_t kNeverSplit = std::numeric_limits<size_t>::max();
constexpr size_t kAlwaysSplit = 1;

// How libjpeg is asked to store a test picture.
struct Encoding {
  const char* name;
  int width, height;
  int components = 3;
  // The defaults of 2x2 luma with 1x1 chroma give 4:2:0; 1x1 gives 4:4:4 and 2x1 gives 4:2:2.
  int h = 2, v = 2;  // the luma's sampling; chroma is 1x1
  bool rgb = false;  // stored as RGB (an Adobe marker says so)
  bool progressive = false;
  int restartRows = 0;
  int restartUnits = 0;
  bool scanPerComponent = false;  // sequential, one scan per component
  bool optimize = false;
  bool arithmetic = false;
  int quality = 90;
};

// A photograph-like picture: smooth shades with grain, so that every block
// has AC coefficients to step over; in shades of grey, its chroma is flat.
std::vector<uint8_t> Photo(int width, int height, bool grey = false) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A fixed seed and a linear congruential step make the grain the same on every run.
      seed = seed * 1103515245 + 12345;
      // (seed >> 16) % 31 lies in 0..30, so the grain runs from -15 to 15.
      const int grain = static_cast<int>((seed >> 16) % 31) - 15;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // The red channel ramps across x, green down y and blue along the diagonal; clamp keeps edge
      // pixels in range, e.g. x = 0 with grain -15 gives 0.
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / width + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / height + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (width + height) + grain, 0, 255));
      // With R = G = B the picture's Cb and Cr come out flat, which is what lets Compare demand an
      // exact match for grey content.
      if (grey) p[1] = p[2] = p[0];
    }
  return rgb;
}

std::string Encode(const Encoding& e, const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(e.width);
  cinfo.image_height = static_cast<JDIMENSION>(e.height);
  // Photo always supplies RGB; the colour space set below decides how many components are stored.
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, e.quality, TRUE);
  // These calls come after jpeg_set_defaults, which would reset them. jpeg_set_colorspace also
  // resets the sampling factors, so the luma's h and v are set only after it.
  if (e.components == 1) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  if (e.rgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
  cinfo.comp_info[0].h_samp_factor = e.h;
  cinfo.comp_info[0].v_samp_factor = e.v;
  cinfo.restart_in_rows = e.restartRows;
  cinfo.restart_interval = static_cast<unsigned>(e.restartUnits);
  cinfo.optimize_coding = e.optimize ? TRUE : FALSE;
  cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
  if (e.progressive) jpeg_simple_progression(&cinfo);
  // One sequential scan per component, at most three: one component, coefficients 0 to 63, no
  // successive approximation.
  static jpeg_scan_info scans[3];
  if (e.scanPerComponent) {
    for (int i = 0; i < cinfo.num_components; ++i) scans[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
    cinfo.scan_info = scans;
    cinfo.num_scans = cinfo.num_components;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows are width * 3 bytes, taken in the order libjpeg asks for them through next_scanline.
    JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * e.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// libjpeg's own reading at an eighth, with chroma repeated rather than
// smoothed, as the reader under test takes it.
RgbImage ReferenceEighth(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // At 1/8 libjpeg's output is ceil(width / 8) by ceil(height / 8), the same size the reader under
  // test must give.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  // Without fancy upsampling subsampled chroma is repeated over its pixels, which is how the
  // reader under test spreads it.
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  RgbImage image;
  image.nWidth = static_cast<int>(cinfo.output_width);
  image.nHeight = static_cast<int>(cinfo.output_height);
  image.pixels.resize(static_cast<size_t>(image.nWidth) * image.nHeight * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &image.pixels[static_cast<size_t>(cinfo.output_scanline) * image.nWidth * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

RgbImage Eighth(const std::string& bytes, size_t splitBytes, bool* ok = nullptr) {
  RgbImage image;
  const bool decoded =
      DecodeJpegEighth({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, image, splitBytes);
  if (ok) *ok = decoded;
  return image;
}

struct Difference {
  double mean = 0;  // of the colour values' differences
  int largest = 0;
};
// Both images must be the same size; the test asserts this before calling.
Difference Compare(const RgbImage& a, const RgbImage& b) {
  Difference d;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int one = std::abs(a.pixels[i] - b.pixels[i]);
    d.mean += one;
    d.largest = std::max(d.largest, one);
  }
  d.mean /= static_cast<double>(a.pixels.size());
  return d;
}

// Covers odd and single-pixel sizes, each sampling, restart intervals from every MCU up to every
// second MCU row, progressive and per-component scans, optimised tables and large pictures.
const Encoding kEncodings[] = {
    {.name = "grey, odd size", .width = 37, .height = 29, .components = 1},
    {.name = "grey, one pixel", .width = 1, .height = 1, .components = 1},
    {.name = "4:4:4", .width = 100, .height = 75, .h = 1, .v = 1},
    {.name = "4:2:0", .width = 333, .height = 250},
    {.name = "4:2:2, one block", .width = 8, .height = 8, .h = 2, .v = 1},
    {.name = "4:2:0, restart every MCU row", .width = 301, .height = 207, .restartRows = 1},
    {.name = "4:2:0, restart every 7 MCUs", .width = 250, .height = 180, .restartUnits = 7},
    {.name = "4:2:0, restart at every MCU", .width = 64, .height = 48, .restartUnits = 1},
    {.name = "progressive 4:2:0", .width = 203, .height = 150, .progressive = true},
    {.name = "progressive grey with restarts", .width = 90, .height = 61, .components = 1, .progressive = true, .restartUnits = 5},
    {.name = "RGB", .width = 48, .height = 40, .h = 1, .v = 1, .rgb = true},
    {.name = "a scan per component", .width = 160, .height = 97, .scanPerComponent = true},
    {.name = "a scan per component, restarts", .width = 160, .height = 97, .restartUnits = 3, .scanPerComponent = true},
    {.name = "optimised tables, quality 100", .width = 120, .height = 90, .optimize = true, .quality = 100},
    {.name = "large, 4:2:0", .width = 1200, .height = 900},
    {.name = "large, 4:2:0, restarts", .width = 1200, .height = 900, .restartRows = 2},
};

TEST(JpegEighthTest, ReadsEveryBlockMeanAsLibjpegDoesWhetherReadByOneThreadOrTwo) {
  for (const Encoding& e : kEncodings) {
    for (const bool grey : {true, false}) {
      SCOPED_TRACE(std::string(e.name) + (grey ? ", grey content" : ", colour content"));
      const std::string bytes = Encode(e, Photo(e.width, e.height, grey));
      const RgbImage reference = ReferenceEighth(bytes);
      bool ok = false;
      const RgbImage one = Eighth(bytes, kNeverSplit, &ok);
      ASSERT_TRUE(ok);
      // The eighth rounds up: 37 x 29 gives 5 x 4, and 1 x 1 gives 1 x 1.
      ASSERT_EQ(one.nWidth, (e.width + 7) / 8);
      ASSERT_EQ(one.nHeight, (e.height + 7) / 8);
      ASSERT_EQ(one.nWidth, reference.nWidth);
      ASSERT_EQ(one.nHeight, reference.nHeight);
      // libjpeg's eighth is the block means too, except that it scales
      // subsampled chroma up by its first coefficients, which near edges
      // differ from the mean; with flat chroma it is the same. A block read
      // out of its place would differ everywhere.
      const Difference d = Compare(one, reference);
      // An exact match is demanded only where chroma is not subsampled or is flat.
      const bool exact = grey || e.components == 1 || e.rgb || (e.h == 1 && e.v == 1);
      // For subsampled colour the mean difference may reach 10 and a single value 64; a block in
      // the wrong place would exceed both.
      EXPECT_LE(d.mean, exact ? 0 : 10);
      EXPECT_LE(d.largest, exact ? 0 : 64);

      // The same ok is reused, so the assert below checks this call's result.
      const RgbImage two = Eighth(bytes, kAlwaysSplit, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(two.pixels, one.pixels) << "two threads read what one reads";
    }
  }
}

// Altered bytes of a real file: the reader answers true or false and never
// reads or writes outside its buffers (the sanitizer runs check the rest).
TEST(JpegEighthTest, DamagedDataIsReadSafely) {
  const Encoding plain{.name = "4:2:0", .width = 200, .height = 150};
  const Encoding restarts{.name = "restarts", .width = 200, .height = 150, .restartUnits = 4};
  for (const Encoding* e : {&plain, &restarts}) {
    const std::string good = Encode(*e, Photo(e->width, e->height));
    uint32_t seed = 99;
    // Each round changes 1 to 4 bytes in turn (1 + round % 4). The next state's middle bits pick
    // the offset and its top byte the new value.
    for (int round = 0; round < 300; ++round) {
      std::string bytes = good;
      for (int flips = 0; flips < 1 + round % 4; ++flips) {
        seed = seed * 1103515245 + 12345;
        bytes[(seed >> 8) % bytes.size()] = static_cast<char>(seed >> 24);
      }
      for (size_t split : {kNeverSplit, kAlwaysSplit}) {
        bool ok = false;
        const RgbImage image = Eighth(bytes, split, &ok);
        // Either the pixel buffer matches the size reported, or a failure leaves it empty; there
        // is no partly filled result.
        if (ok) {
          EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.nWidth) * image.nHeight * 3);
        } else {
          EXPECT_TRUE(image.pixels.empty());
        }
      }
    }
  }
}

TEST(JpegEighthTest, WhatItDoesNotReadIsLeftToAFullDecoder) {
  const Encoding base{.name = "4:2:0", .width = 96, .height = 64};
  const std::string good = Encode(base, Photo(96, 64));
  Encoding arithmetic = base;
  arithmetic.arithmetic = true;
  // A Huffman table whose 1-bit codes do not fit in one bit.
  std::string overfull = good;
  // Within a DHT segment, dht + 2 and + 3 hold the length and + 4 the class and id, so dht + 5
  // counts the codes of length 1. Only two one-bit codes exist, so 3 cannot be built.
  const size_t dht = overfull.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  overfull[dht + 5] = 3;
  // The second restart marker numbered as the first.
  Encoding withRestarts = base;
  // At 96 x 64 in 4:2:0 there are 6 x 4 = 24 MCUs, so a restart every 2 gives 12 intervals and
  // markers RST0 and RST1 both occur.
  withRestarts.restartUnits = 2;
  std::string misnumbered = Encode(withRestarts, Photo(96, 64));
  const size_t rst1 = misnumbered.find("\xff\xd1");
  ASSERT_NE(rst1, std::string::npos);
  // FFD1 becomes FFD0, so two RST0 markers follow each other where RST1 was due.
  misnumbered[rst1 + 1] = static_cast<char>(0xd0);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a picture", "<html>no picture here</html>"},
      {"header only", good.substr(0, 300)},
      {"cut in the scan", good.substr(0, good.size() / 2)},
      {"cut before its end marker", good.substr(0, good.size() - 2)},
      {"claims 30000 x 30000", JpegWithClaimedSize(good, 30000, 30000)},
      {"arithmetic coding", Encode(arithmetic, Photo(96, 64))},
      {"overfull Huffman table", overfull},
      {"misnumbered restart marker", misnumbered},
  };
  for (const Case& c : cases) {
    for (size_t split : {kNeverSplit, kAlwaysSplit}) {
      // ok starts true so that the EXPECT_FALSE below proves Eighth set it.
      bool ok = true;
      const RgbImage image = Eighth(c.bytes, split, &ok);
      EXPECT_FALSE(ok) << c.name;
      EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
  }
}

TEST(JpegEighthTest, ReadsAFileWhole) {
  TempProgramDir dir;
  const Encoding e{.name = "4:2:0", .width = 640, .height = 480};
  const std::string bytes = Encode(e, Photo(e.width, e.height));
  dir.Write("photo.jpg", bytes);
  RgbImage fromFile;
  // The file path must give the same pixels as decoding its bytes in memory.
  ASSERT_TRUE(ReadJpegEighth(dir.File("photo.jpg"), fromFile));
  EXPECT_EQ(fromFile.pixels, Eighth(bytes, kNeverSplit).pixels);
  // A missing file fails and also empties the image the earlier successful call filled.
  EXPECT_FALSE(ReadJpegEighth(dir.File("gone.jpg"), fromFile));
  EXPECT_TRUE(fromFile.pixels.empty());
  // The temporary folder itself is passed, and a folder must be refused as a file would be.
  EXPECT_FALSE(ReadJpegEighth(dir.path(), fromFile)) << "a folder";
}

}  // namespace
