#pragma once
// A small file system of its own for one test: a tmpfs of a given size
// mounted on a fresh temporary folder, unmounted again afterwards. Mounting
// needs the right to mount (root, or a user namespace that grants it); where
// it is missing, Mounted() is false and SkipReason() says why.
#include <cstddef>
#include <string>

class SmallFileSystem {
 public:
  explicit SmallFileSystem(size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return m_bMounted; }
  const std::string& SkipReason() const { return m_strReason; }
  // The mount point, without a final "/".
  const std::string& Path() const { return m_strPath; }
  std::string File(const std::string& name) const { return m_strPath + "/" + name; }

  // Remounts it read-only, or with a new size (room made, or taken away).
  bool MakeReadOnly();
  bool Resize(size_t bytes);
  // Takes every byte left with one file, "filler".
  bool Fill();

 private:
  std::string m_strPath;
  std::string m_strReason;
  bool m_bMounted = false;
};

// Skips the test when the file system could not be made.
#define REQUIRE_SMALL_FILE_SYSTEM(fs) \
  if (!(fs).Mounted()) GTEST_SKIP() << (fs).SkipReason()
