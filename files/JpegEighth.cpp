/*
 * Makes an eighth-size preview of a sequential or progressive JPEG without a full decode: each 8x8
 * block becomes one pixel whose value comes from the block's DC coefficient alone. Decoder::Run
 * walks the markers in file order, gathering the frame, the Huffman and quantisation tables and
 * the restart interval into its members. It hands each scan to ReadScanMeans, which fills the
 * components' dc planes; at the end-of-image marker, Finish turns those planes into sample means,
 * picks the sample for each output pixel and converts the colours. ReadJpegEighth reads the file
 * into a buffer kept per thread and passes its bytes to DecodeJpegEighth.
 */
#include "files/JpegEighth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "files/JpegScan.h"
#include "platform/FileBytes.h"

namespace {

// Big-endian, as JPEG stores lengths and sizes: the bytes 0x01 0x2c give 300.
int Read16(const uint8_t* p) { return p[0] << 8 | p[1]; }

class Decoder {
 public:
  // splitBytes is passed unchanged to every ReadScanMeans call.
  Decoder(const uint8_t* begin, const uint8_t* end, size_t splitBytes)
      : m_begin(begin), m_end(end), m_splitBytes(splitBytes) {}

  bool Run(RgbImage& out) {
    // Needs the start-of-image marker FF D8 and room for at least one more marker.
    if (m_end - m_begin < 4 || m_begin[0] != 0xff || m_begin[1] != 0xd8) return false;
    const uint8_t* p = m_begin + 2;
    for (;;) {
      // Each segment must begin with FF exactly where the previous one ended; any other byte there
      // ends the decode rather than being searched past.
      if (m_end - p < 2 || p[0] != 0xff) return false;
      const uint8_t marker = p[1];
      // In FF FF the first FF is padding: moving one byte on reads the second FF as the start of
      // the marker.
      if (marker == 0xff) {  // fill byte
        ++p;
        continue;
      }
      // Anything after the end-of-image marker is never looked at.
      if (marker == 0xd9) return Finish(out);
      if (marker >= 0xd0 && marker <= 0xd7) {  // a stray restart marker has no length
        p += 2;
        continue;
      }
      if (m_end - p < 4) return false;
      // The length counts its own two bytes but not the marker: a length of 5 gives a 3-byte body,
      // and p moves 7 bytes on.
      const int length = Read16(p + 2);
      if (length < 2 || m_end - (p + 2) < length) return false;
      const uint8_t* body = p + 4;
      const int size = length - 2;
      p += 2 + length;
      switch (marker) {
        // Baseline, extended sequential and progressive Huffman frames; ReadFrame refuses a second
        // frame.
        case 0xc0:
        case 0xc1:
        case 0xc2:
          if (!ReadFrame(body, size, marker == 0xc2)) return false;
          break;
        case 0xc4:
          if (!ReadHuffmanTables(body, size)) return false;
          break;
        case 0xdb:
          if (!ReadQuantTables(body, size)) return false;
          break;
        // The restart interval holds for every scan that follows, until another one replaces it.
        case 0xdd:
          if (size < 2) return false;
          m_restartInterval = Read16(body);
          break;
        case 0xe0:
          // A JFIF segment makes three components YCbCr in IsRgb, whatever their ids.
          if (size >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) m_jfif = true;
          break;
        case 0xee:
          // Byte 11 of the Adobe segment is its colour transform flag; 0 means the components are
          // RGB.
          if (size >= 12 && std::memcmp(body, "Adobe", 5) == 0) m_adobeTransform = body[11];
          break;
        case 0xda: {
          JpegScan scan;
          if (!ReadScanHeader(body, size, scan)) return false;
          const JpegScanInput input{p, m_end, &m_dcTables, &m_acTables, m_restartInterval};
          // p is already past the scan header; ReadScanMeans reads the coded data from there and
          // returns where it ends, so the loop goes on at the next marker, or null on failure.
          p = ReadScanMeans(input, m_frame, scan, m_splitBytes);
          if (!p) return false;
          break;
        }
        default:
          // Other frame kinds (lossless, hierarchical, arithmetic coding) and
          // a height given only after the scan are left to a full decoder.
          if ((marker >= 0xc3 && marker <= 0xcf) || marker == 0xdc) return false;
          break;  // application data and comments
      }
    }
  }

 private:
  bool ReadFrame(const uint8_t* body, int size, bool progressive) {
    // Only 8-bit samples, and only one frame per file.
    if (!m_frame.components.empty() || size < 6 || body[0] != 8) return false;
    JpegFrame& f = m_frame;
    f.progressive = progressive;
    f.height = Read16(body + 1);
    f.width = Read16(body + 3);
    const int count = body[5];
    // One component (grey) or three (colour); four-component pictures such as CMYK are refused.
    if ((count != 1 && count != 3) || size < 6 + 3 * count || !PictureSizeAllowed(f.width, f.height)) return false;
    for (int i = 0; i < count; ++i) {
      const uint8_t* c = body + 6 + 3 * i;
      JpegComponent component;
      component.id = c[0];
      component.h = c[1] >> 4;
      component.v = c[1] & 15;
      component.quantTable = c[2];
      if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || component.quantTable > 3)
        return false;
      f.hMax = std::max(f.hMax, component.h);
      f.vMax = std::max(f.vMax, component.v);
      f.components.push_back(std::move(component));
    }
    // MCUs cover the picture rounded up: width 100 with hMax 2 gives 16-pixel MCUs and (100 + 15)
    // / 16 = 7 across.
    f.mcusX = (f.width + 8 * f.hMax - 1) / (8 * f.hMax);
    f.mcusY = (f.height + 8 * f.vMax - 1) / (8 * f.vMax);
    for (JpegComponent& c : f.components) {
      // Blocks that hold picture data, rounded up; the plane is padded out to whole MCUs. For
      // width 100, hMax 2: luma with h 2 has 13 blocks and a plane 14 wide, chroma with h 1 has 7
      // blocks and a plane 7 wide.
      c.blocksW = (f.width * c.h + 8 * f.hMax - 1) / (8 * f.hMax);
      c.blocksH = (f.height * c.v + 8 * f.vMax - 1) / (8 * f.vMax);
      c.planeW = f.mcusX * c.h;
      c.planeH = f.mcusY * c.v;
      // One DC value per block of the padded plane, starting at 0.
      c.dc.assign(static_cast<size_t>(c.planeW) * c.planeH, 0);
    }
    return true;
  }

  bool ReadHuffmanTables(const uint8_t* body, int size) {
    while (size > 0) {
      // Each table is a class and id byte, 16 counts of code lengths and then that many symbols,
      // so 17 + total bytes.
      if (size < 17) return false;
      const int tableClass = body[0] >> 4;
      const int id = body[0] & 15;
      if (tableClass > 1 || id > 3) return false;
      int total = 0;
      for (int i = 1; i <= 16; ++i) total += body[i];
      if (total > 256 || size < 17 + total) return false;
      // Class 0 holds the DC tables, class 1 the AC tables; a later table with the same id
      // replaces the earlier one.
      HuffTable& t = tableClass == 0 ? m_dcTables[id] : m_acTables[id];
      if (!BuildHuffTable(body + 1, body + 17, total, t)) return false;
      body += 17 + total;
      size -= 17 + total;
    }
    return true;
  }

  bool ReadQuantTables(const uint8_t* body, int size) {
    while (size > 0) {
      const int precision = body[0] >> 4;
      const int id = body[0] & 15;
      // Entries are one byte at precision 0 and two bytes at precision 1, 64 of them either way.
      const int tableSize = precision == 0 ? 64 : 128;
      if (precision > 1 || id > 3 || size < 1 + tableSize) return false;
      // Only the first entry, the DC step, counts here.
      m_quantDc[id] = precision == 0 ? body[1] : Read16(body + 1);
      body += 1 + tableSize;
      size -= 1 + tableSize;
    }
    return true;
  }

  bool ReadScanHeader(const uint8_t* body, int size, JpegScan& scan) {
    JpegFrame& f = m_frame;
    if (f.components.empty() || size < 1) return false;
    const int count = body[0];
    // The count byte, two bytes per component and three spectral bytes.
    if (count < 1 || count > 4 || size < 4 + 2 * count) return false;
    int mcuBlocks = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t* s = body + 1 + 2 * i;
      auto found = std::find_if(f.components.begin(), f.components.end(), [&](const JpegComponent& c) { return c.id == s[0]; });
      if (found == f.components.end()) return false;
      JpegComponent& c = *found;
      c.dcTable = s[1] >> 4;
      c.acTable = s[1] & 15;
      if (c.dcTable > 3 || c.acTable > 3) return false;
      // A component takes its DC step at the first scan that names it, so a table redefined after
      // that does not change it.
      if (c.quantDc < 0) {
        if (m_quantDc[c.quantTable] < 0) return false;
        c.quantDc = m_quantDc[c.quantTable];
      }
      mcuBlocks += c.h * c.v;
      scan.components.push_back(&c);
    }
    // An interleaved scan's MCU holds at most 10 blocks: luma 2x2 plus two 1x1 chroma components
    // makes 6.
    if (count > 1 && mcuBlocks > 10) return false;
    const uint8_t* spectral = body + 1 + 2 * count;
    scan.ss = spectral[0];
    scan.se = spectral[1];
    scan.ah = spectral[2] >> 4;
    scan.al = spectral[2] & 15;
    // A progressive DC scan (ss 0) must end at se 0 with al at most 13, while AC scans pass here.
    // A sequential scan must cover 0..63 with no successive approximation.
    if (f.progressive ? scan.ss == 0 && (scan.se != 0 || scan.al > 13)
                      : scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0)
      return false;
    // The tables named for an AC scan have already been set on its components above.
    if (f.progressive && scan.ss != 0) return true;  // AC coefficients, stepped over
    for (JpegComponent* c : scan.components) {
      // A progressive refinement scan (ah above 0) reads no DC codes, so it needs no DC table and
      // does not count as the component's DC scan.
      const bool readsDc = !f.progressive || scan.ah == 0;
      if (readsDc && !(m_dcTables[c->dcTable].defined && m_dcTables[c->dcTable].dcUsable)) return false;
      if (!f.progressive && !m_acTables[c->acTable].defined) return false;
      if (readsDc) c->dcSeen = true;
    }
    return true;
  }

  bool Finish(RgbImage& out) {
    JpegFrame& f = m_frame;
    if (f.components.empty()) return false;
    for (JpegComponent& c : f.components) {
      // Every component needs a DC scan, or its means would be the zeros set in ReadFrame.
      if (!c.dcSeen) return false;
      // The mean of each block's samples, as a 1x1 inverse transform gives it.
      for (int16_t& value : c.dc)
        value = static_cast<int16_t>(std::clamp<int64_t>(((int64_t{value} * c.quantDc + 4) >> 3) + 128, 0, 255));
    }
    // One pixel per block of picture, rounded up: width 100 gives 13.
    out.nWidth = (f.width + 7) / 8;
    out.nHeight = (f.height + 7) / 8;
    out.pixels.resize(static_cast<size_t>(out.nWidth) * out.nHeight * 3);
    // Which block column of each component an output column takes its sample from.
    std::vector<std::vector<int>> column(f.components.size());
    for (size_t i = 0; i < column.size(); ++i) {
      column[i].resize(static_cast<size_t>(out.nWidth));
      // A chroma component with h 1 and hMax 2 gives output column 5 the sample of block column 2.
      for (int x = 0; x < out.nWidth; ++x) column[i][x] = x * f.components[i].h / f.hMax;
    }
    const bool rgb = IsRgb();
    // Built once, on first use, and shared by every call.
    static const YccTables ycc;
    for (int y = 0; y < out.nHeight; ++y) {
      uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.nWidth * 3;
      const int16_t* rows[3];
      for (size_t i = 0; i < f.components.size(); ++i) {
        const JpegComponent& c = f.components[i];
        // Rows are picked the same way, by v over vMax, from the plane's padded width.
        rows[i] = c.dc.data() + static_cast<size_t>(y * c.v / f.vMax) * c.planeW;
      }
      if (f.components.size() == 1) {
        // A grey value goes into all three channels.
        for (int x = 0; x < out.nWidth; ++x, dst += 3) dst[0] = dst[1] = dst[2] = static_cast<uint8_t>(rows[0][column[0][x]]);
        continue;
      }
      for (int x = 0; x < out.nWidth; ++x, dst += 3) {
        const int a = rows[0][column[0][x]], b = rows[1][column[1][x]], c = rows[2][column[2][x]];
        if (rgb) {
          dst[0] = static_cast<uint8_t>(a);
          dst[1] = static_cast<uint8_t>(b);
          dst[2] = static_cast<uint8_t>(c);
        } else {
          ycc.Convert(a, b, c, dst);
        }
      }
    }
    return true;
  }

  // Three components are YCbCr unless the file says RGB, as libjpeg decides it.
  bool IsRgb() const {
    // A JFIF segment is checked first, then the Adobe flag, and only then the component ids.
    if (m_jfif) return false;
    if (m_adobeTransform >= 0) return m_adobeTransform == 0;
    const auto& c = m_frame.components;
    return c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B';
  }

  // The JFIF conversion in libjpeg's fixed point, so the colours match a full decode.
  struct YccTables {
    // Coefficients are fixed point with 16 fraction bits; kHalf rounds the shift.
    static constexpr int kScale = 16;
    static constexpr int32_t kHalf = int32_t{1} << (kScale - 1);
    static constexpr int32_t Fix(double x) { return static_cast<int32_t>(x * (1 << kScale) + 0.5); }
    std::array<int, 256> crR{}, cbB{};
    std::array<int32_t, 256> crG{}, cbG{};
    YccTables() {
      for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        // Red and blue are rounded when the tables are built. The green terms stay unshifted, and
        // cbG carries the half, so their sum is rounded once in Convert.
        crR[i] = (Fix(1.40200) * x + kHalf) >> kScale;
        cbB[i] = (Fix(1.77200) * x + kHalf) >> kScale;
        crG[i] = -Fix(0.71414) * x;
        cbG[i] = -Fix(0.34414) * x + kHalf;
      }
    }
    static uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
    void Convert(int y, int cb, int cr, uint8_t* rgb) const {
      rgb[0] = Clamp(y + crR[cr]);
      rgb[1] = Clamp(y + ((cbG[cb] + crG[cr]) >> kScale));
      rgb[2] = Clamp(y + cbB[cb]);
    }
  };

  const uint8_t* m_begin;
  const uint8_t* m_end;
  size_t m_splitBytes;
  JpegFrame m_frame;
  HuffTables m_dcTables{};
  HuffTables m_acTables{};
  // -1 marks a quantisation table id not yet defined.
  std::array<int, 4> m_quantDc{-1, -1, -1, -1};
  int m_restartInterval = 0;
  bool m_jfif = false;
  // -1 means no Adobe segment has been seen.
  int m_adobeTransform = -1;
};

}  // namespace

bool DecodeJpegEighth(std::span<const uint8_t> data, RgbImage& out, size_t splitBytes) {
  // Cleared both before and after a failed decode, so a failure never leaves part of a picture in
  // out.
  out = RgbImage{};
  Decoder decoder(data.data(), data.data() + data.size(), splitBytes);
  if (decoder.Run(out)) return true;
  out = RgbImage{};
  return false;
}

bool ReadJpegEighth(const std::string& path, RgbImage& out) {
  out = RgbImage{};
  // The bytes go into a buffer kept for the next call: previewing one large
  // picture after another reuses its pages instead of having fresh ones
  // faulted in and cleared every time. The buffer of a very large file is
  // given back at once.
  constexpr size_t kKeptBytes = size_t{32} << 20;
  // Per thread, so decodes on separate threads never share a buffer; the buffer only grows, until
  // the reset below.
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t capacity = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  size_t got = 0;
  // Only regular files of at most kMaxPictureBytes are read.
  const bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxPictureBytes;
  if (readable) {
    const auto size = static_cast<size_t>(info.st_size);
    if (size > capacity) {
      // The new bytes are left uninitialised, because the read overwrites them; the smaller old
      // buffer is freed.
      buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
      capacity = size;
    }
    // got can be less than size; only the bytes got are decoded.
    got = ReadFull(fd, buffer.get(), size);  // a file cut while read is found out by the decoder
  }
  close(fd);
  const bool decoded = readable && DecodeJpegEighth({buffer.get(), got}, out);
  // A 40 MiB file's buffer is freed after its decode, while a 20 MiB one is kept for the next
  // call.
  if (capacity > kKeptBytes) {
    buffer.reset();
    capacity = 0;
  }
  return decoded;
}
