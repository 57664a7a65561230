/*
 * Decodes a gzip or deflate body from one file descriptor into another with zlib, stopping at a
 * byte limit. ReadContentCoding maps a header value to a coding. DecodeFile rewinds the input,
 * reads it in 64 KiB blocks, picks zlib's window bits from the coding and the first block, and
 * writes each inflated block out. Inflater owns the z_stream, so every return path ends it.
 */
#include "net/ContentDecoding.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "core/AsciiCase.h"
#include "platform/FileBytes.h"

namespace {

constexpr size_t BLOCK_SIZE = 64 * 1024;
// zlib's window sizes: 15 bits, as a zlib stream (no offset), a bare deflate
// stream (negative) or a gzip member (16 added).
constexpr int WINDOW_BITS = 15;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A zlib stream begins with a header whose method is deflate and whose two
// bytes, read as a number, are a multiple of 31.
bool StartsZlibStream(const unsigned char* data, size_t n) {
  // For the common header 0x78 0x9c: the low nibble of 0x78 is 8, and 0x789c is 30876, which is 31
  // × 996.
  return n >= 2 && (data[0] & 0x0f) == 8 && ((data[0] << 8) | data[1]) % 31 == 0;
}

ssize_t ReadSome(int fd, unsigned char* data, size_t size) {
  ssize_t n;
  do {
    n = read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

class Inflater {
 public:
  // When init fails, m_bReady stays false, so the destructor skips inflateEnd.
  explicit Inflater(int windowBits) { m_bReady = inflateInit2(&m_stream, windowBits) == Z_OK; }
  ~Inflater() {
    if (m_bReady) inflateEnd(&m_stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool Ready() const { return m_bReady; }
  z_stream& Stream() { return m_stream; }

 private:
  z_stream m_stream{};
  bool m_bReady = false;
};

}  // namespace

ContentCoding ReadContentCoding(std::string_view value) {
  value = Trimmed(value);
  if (value.empty() || EqualsFoldedText(value, "identity")) return ContentCoding::Identity;
  if (EqualsFoldedText(value, "gzip") || EqualsFoldedText(value, "x-gzip")) return ContentCoding::Gzip;
  if (EqualsFoldedText(value, "deflate")) return ContentCoding::Deflate;
  return ContentCoding::Other;
}

DecodeEnd DecodeFile(int in, int out, ContentCoding coding, uint64_t maxBytes, uint64_t& decoded) {
  decoded = 0;
  if (coding != ContentCoding::Gzip && coding != ContentCoding::Deflate) return DecodeEnd::Corrupt;
  if (lseek(in, 0, SEEK_SET) != 0) return DecodeEnd::ReadFailed;

  unsigned char input[BLOCK_SIZE];
  unsigned char output[BLOCK_SIZE];
  ssize_t available = ReadSome(in, input, sizeof input);
  if (available < 0) return DecodeEnd::ReadFailed;
  int windowBits = WINDOW_BITS + 16;
  if (coding == ContentCoding::Deflate)
    windowBits = StartsZlibStream(input, static_cast<size_t>(available)) ? WINDOW_BITS : -WINDOW_BITS;
  Inflater inflater(windowBits);
  if (!inflater.Ready()) return DecodeEnd::Corrupt;
  z_stream& stream = inflater.Stream();
  stream.next_in = input;
  stream.avail_in = static_cast<uInt>(available);

  bool streamEnded = false;
  for (;;) {
    if (stream.avail_in == 0) {
      available = ReadSome(in, input, sizeof input);
      if (available < 0) return DecodeEnd::ReadFailed;
      // Once the input is used up, end of file is Complete only after Z_STREAM_END, else
      // Truncated.
      if (available == 0) return streamEnded ? DecodeEnd::Complete : DecodeEnd::Truncated;
      stream.next_in = input;
      stream.avail_in = static_cast<uInt>(available);
    }
    if (streamEnded) {
      // Another gzip member may follow; anything else after the stream is left alone.
      if (coding != ContentCoding::Gzip || stream.next_in[0] != 0x1f) return DecodeEnd::Complete;
      if (inflateReset(&stream) != Z_OK) return DecodeEnd::Corrupt;
      streamEnded = false;
    }
    stream.next_out = output;
    stream.avail_out = sizeof output;
    const int result = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR means no progress for want of input; the loop then reads more.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return DecodeEnd::Corrupt;
    const size_t produced = sizeof output - stream.avail_out;
    // The check comes before writing, so an oversize block is never written. With maxBytes 100,
    // decoded 90 and produced 20, 20 > 10 gives Oversize.
    if (produced > maxBytes - std::min<uint64_t>(decoded, maxBytes)) return DecodeEnd::Oversize;
    if (produced > 0 && !WriteAllBytes(out, std::string_view(reinterpret_cast<const char*>(output), produced)))
      return DecodeEnd::WriteFailed;
    decoded += produced;
    // The bytes after a stream end are examined on the next pass.
    streamEnded = result == Z_STREAM_END;
  }
}
