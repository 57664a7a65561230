#pragma once
// What the fuzz targets share: an input taken apart into the pieces a target
// needs, a private scratch folder and files in memory for the targets that go
// through files, and the check that stops a run on a broken promise of the
// code under test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/FileBytes.h"

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

  // The next byte; 0 once the input is used up.
  uint8_t Byte() {
    if (m_rest.empty()) return 0;
    const auto byte = static_cast<uint8_t>(m_rest.front());
    m_rest.remove_prefix(1);
    return byte;
  }
  // The text up to the next NUL, which is taken but not returned; all that is
  // left when there is none.
  std::string_view Field() {
    const size_t end = m_rest.find('\0');
    const std::string_view field = m_rest.substr(0, end);
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
    return field;
  }
  // Everything not yet taken, NULs included.
  std::string_view Rest() {
    const std::string_view rest = m_rest;
    m_rest = {};
    return rest;
  }

 private:
  std::string_view m_rest;
};

// A failure of the machine (no temporary folder, a full disk), not a finding:
// the run ends, with the system's reason.
[[noreturn]] inline void StopOnMachineFailure(const char* what) {
  std::perror(what);
  std::abort();
}

// A folder of this process's own under TMPDIR (or /tmp), made on first use
// and removed when the process ends normally. Ends in "/".
inline const std::string& ScratchFolder() {
  struct Folder {
    std::string path;
    Folder() {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvidane-fuzz-XXXXXX";
      if (!mkdtemp(pattern.data())) StopOnMachineFailure("mkdtemp");
      path = pattern + "/";
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

// The whole file is bytes afterwards.
inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) StopOnMachineFailure(path.c_str());
}

// The input as a file in memory, for code that reads files: named by Path()
// under /proc while the object lives, without touching a disk.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : m_fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (m_fd < 0 || !WriteAllBytes(m_fd, {reinterpret_cast<const char*>(data), size}))
      StopOnMachineFailure("memfd");
  }
  ~MemoryFile() { close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd;
};

// A promise of the code under test that the input broke: reported and ended
// like a sanitizer's finding, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);  \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
