#pragma once
// Whole reads and writes on an open file descriptor, riding out interruptions
// and short transfers.
#include <cstddef>
#include <string>
#include <string_view>

// Appends everything up to the end of the file to bytes. False on a read error.
bool ReadAllBytes(int fd, std::string& bytes);
// Reads up to size bytes into data; fewer only at the end of the file or on an error.
size_t ReadFull(int fd, unsigned char* data, size_t size);
// Writes all of bytes. False on a write error.
bool WriteAllBytes(int fd, std::string_view bytes);
