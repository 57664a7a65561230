/*
 * Decodes the first frame of a GIF file into an RgbImage through giflib. Decode walks the file's
 * records, takes the transparent index from any graphics control extension, and hands the first
 * image descriptor to DrawFrame. DrawFrame fills a canvas with the screen's background colour and
 * paints the frame's non-transparent pixels at its offset, clipped to the canvas. Any failure
 * leaves out empty.
 */
#include "files/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>

namespace {

// Lets GifFile close the handle on every return path of DecodeGifFile; the close's error code is
// ignored.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// A missing map or an index past the table gives black instead of reading out of bounds.
Rgb ColorAt(const ColorMapObject* map, int index) {
  if (!map || index < 0 || index >= map->ColorCount) return {};
  const GifColorType& c = map->Colors[index];
  return {c.Red, c.Green, c.Blue};
}

// Reads the frame whose descriptor was just read onto a canvas the size of
// the logical screen (or of the frame, for a file that gives no screen size).
bool DrawFrame(GifFileType* gif, int transparent, RgbImage& out) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !PictureSizeAllowed(frame.Width, frame.Height)) return false;
  // With no screen size the canvas grows to hold the frame at its offset: Left 10 and Width 20
  // give a width of 30.
  const int width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
  if (!PictureSizeAllowed(width, height)) return false;

  const Rgb background = ColorAt(gif->SColorMap, gif->SBackGroundColor);
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < out.pixels.size(); i += 3) {
    out.pixels[i] = background.r;
    out.pixels[i + 1] = background.g;
    out.pixels[i + 2] = background.b;
  }

  // Interlaced frames send every eighth row from row 0, then from row 4,
  // every fourth from row 2, every second from row 1.
  static constexpr int kStart[] = {0, 4, 2, 1};
  // For a frame 10 rows high the passes read rows 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9, the
  // order DGifGetLine returns them in.
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  for (int pass = 0; pass < passes; ++pass) {
    const int first = frame.Interlace ? kStart[pass] : 0;
    const int step = frame.Interlace ? kStep[pass] : 1;
    for (int row = first; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
      const int y = frame.Top + row;
      // A row off the canvas has still been read, which keeps the decoder at the next row.
      if (y < 0 || y >= height) continue;
      const int x0 = std::max(frame.Left, 0);
      const int x1 = std::min(frame.Left + frame.Width, width);
      uint8_t* dst = out.pixels.data() + (static_cast<size_t>(y) * width + x0) * 3;
      for (int x = x0; x < x1; ++x, dst += 3) {
        const int index = line[static_cast<size_t>(x - frame.Left)];
        if (index == transparent) continue;
        const Rgb c = ColorAt(map, index);
        dst[0] = c.r;
        dst[1] = c.g;
        dst[2] = c.b;
      }
    }
  }
  out.nWidth = width;
  out.nHeight = height;
  return true;
}

bool Decode(GifFileType* gif, RgbImage& out) {
  // Stays NO_TRANSPARENT_COLOR unless a graphics control extension comes before the frame.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        // Only the first frame is drawn; the rest of the file is never read.
        return DGifGetImageDesc(gif) != GIF_ERROR && DrawFrame(gif, transparent, out);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        GraphicsControlBlock control;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
          transparent = control.TransparentColor;
        // Every sub-block must be consumed before the next record type can be read.
        while (block)
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        break;
      }
      default:  // the end of a file without a single frame, or a broken one
        return false;
    }
  }
}

}  // namespace

bool DecodeGifFile(const std::string& path, RgbImage& out) {
  out = RgbImage{};
  int error = 0;
  const GifFile gif(DGifOpenFileName(path.c_str(), &error));
  if (gif && Decode(gif.get(), out)) return true;
  // Drops a canvas that was only partly drawn.
  out = RgbImage{};
  return false;
}
