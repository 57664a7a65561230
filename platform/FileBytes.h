#pragma once
// Whole reads and writes on an open file descriptor, riding out interruptions
// and short transfers.
#include <string>
#include <string_view>

// Appends everything up to the end of the file to bytes. False on a read error.
bool ReadAllBytes(int fd, std::string& bytes);
// Writes all of bytes. False on a write error.
bool WriteAllBytes(int fd, std::string_view bytes);
