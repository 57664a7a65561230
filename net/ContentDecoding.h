#pragma once
// Bodies a server compressed although the request asked for them as they are
// ("Accept-Encoding: identity"): gzip and deflate, decoded with zlib before
// the picture is kept. The size limits are the decoded bytes', so that a small
// body that would inflate without end is refused like any oversize picture.
#include <cstdint>
#include <string_view>

enum class ContentCoding { Identity, Gzip, Deflate, Other };

// The coding a Content-Encoding value names: none or "identity" as they are;
// "gzip", "x-gzip" and "deflate" in any letter case; anything else (another
// coding, or several) Other.
ContentCoding ReadContentCoding(std::string_view value);

enum class DecodeEnd {
  Complete,     // the whole compressed stream, decoded
  Truncated,    // the bytes ended inside the stream: what they hold is written
  Corrupt,      // not a stream of its coding
  Oversize,     // it decodes to more than the maximum
  ReadFailed,   // the compressed bytes could not be read
  WriteFailed,  // the decoded bytes could not be written (errno tells why)
};

// Decodes the compressed bytes of the file in (read from its start) into out,
// at most maxBytes of them; decoded counts what was written. Deflate takes
// both the zlib stream the name stands for and the bare one some servers
// send; gzip takes several members one after another.
DecodeEnd DecodeFile(int in, int out, ContentCoding coding, uint64_t maxBytes, uint64_t& decoded);
