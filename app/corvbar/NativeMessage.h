#pragma once
// The browsers' native messaging framing on standard input and output: each
// message is UTF-8 JSON preceded by its length as a 32-bit number in this
// machine's byte order.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A selection with pictures inline (data: addresses) can run to many
// megabytes; a larger length is refused before any of it is read (the
// extension checks the same bound before it sends).
constexpr uint32_t NATIVE_MESSAGE_MAX = 64u * 1024 * 1024;

enum class NativeRead {
  kMessage,    // one whole message in `out`
  kEnd,        // the browser closed the pipe between messages
  kTruncated,  // the pipe ended inside a length or a message
  kTooLarge,   // the length is over NATIVE_MESSAGE_MAX; nothing more was read
};

NativeRead ReadNativeMessage(std::FILE* in, std::string& out);
// False when the message could not be written whole.
bool WriteNativeMessage(std::FILE* out, std::string_view json);
