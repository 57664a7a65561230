#include "app/corvbar/NativeMessage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads until `size` bytes are in or the pipe ends; the count read.
size_t ReadFull(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WriteFull(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

NativeRead ReadNativeMessage(int fd, std::string& out) {
  out.clear();
  char prefix[sizeof(uint32_t)];
  const size_t got = ReadFull(fd, prefix, sizeof(prefix));
  if (got == 0) return NativeRead::kEnd;
  if (got < sizeof(prefix)) return NativeRead::kTruncated;
  uint32_t length;
  std::memcpy(&length, prefix, sizeof(length));
  if (length > NATIVE_MESSAGE_MAX) return NativeRead::kTooLarge;
  out.resize(length);
  if (ReadFull(fd, out.data(), length) < length) {
    out.clear();
    return NativeRead::kTruncated;
  }
  return NativeRead::kMessage;
}

bool WriteNativeMessage(int fd, std::string_view json) {
  if (json.size() > UINT32_MAX) return false;
  const uint32_t length = static_cast<uint32_t>(json.size());
  char prefix[sizeof(length)];
  std::memcpy(prefix, &length, sizeof(length));
  return WriteFull(fd, prefix, sizeof(prefix)) && WriteFull(fd, json.data(), json.size());
}
