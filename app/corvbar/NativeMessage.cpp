/*
 * Frames native messages as a 4-byte length in this machine's byte order followed by that many
 * bytes; the host session reads each request with ReadNativeMessage and answers it with
 * WriteNativeMessage.
 */
#include "app/corvbar/NativeMessage.h"

#include <cstring>

NativeRead ReadNativeMessage(std::FILE* in, std::string& out) {
  out.clear();
  char prefix[sizeof(uint32_t)];
  const size_t got = std::fread(prefix, 1, sizeof(prefix), in);
  // No prefix byte at all means the pipe closed between messages; one to three bytes mean it
  // closed mid-prefix.
  if (got == 0) return NativeRead::kEnd;
  if (got < sizeof(prefix)) return NativeRead::kTruncated;
  uint32_t length;
  std::memcpy(&length, prefix, sizeof(length));
  // Checked before resize, so an oversized length allocates and reads nothing.
  if (length > NATIVE_MESSAGE_MAX) return NativeRead::kTooLarge;
  out.resize(length);
  if (std::fread(out.data(), 1, length, in) < length) {
    out.clear();
    return NativeRead::kTruncated;
  }
  return NativeRead::kMessage;
}

bool WriteNativeMessage(std::FILE* out, std::string_view json) {
  // A longer text cannot fit the 32-bit prefix.
  if (json.size() > UINT32_MAX) return false;
  const uint32_t length = static_cast<uint32_t>(json.size());
  char prefix[sizeof(length)];
  std::memcpy(prefix, &length, sizeof(length));
  // The browser waits for the whole reply: it leaves at once, not when a buffer fills.
  return std::fwrite(prefix, 1, sizeof(prefix), out) == sizeof(prefix) &&
         std::fwrite(json.data(), 1, json.size(), out) == json.size() && std::fflush(out) == 0;
}
