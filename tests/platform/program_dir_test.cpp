/*
 * Tests how the program picks its folders. A copy counts as installed when it sits in a usr tree
 * or in a folder the user cannot write. The user data folder comes from an absolute XDG_DATA_HOME,
 * or else from the home folder; each level it creates gets mode 0700, and a folder already there
 * keeps its mode. Pictures come from xdg-user-dir, or else from Pictures in the home folder.
 */
#include "platform/ProgramDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "support/ScopedEnv.h"

namespace fs = std::filesystem;

namespace {

// Masks the mode down to permission bits with setuid, setgid and sticky, dropping the file type.
// If stat fails, st stays zeroed and 0 is returned.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(ProgramDir, AnInstalledCopyIsToldByItsFolder) {
  QTemporaryDir root;
  const std::string base = root.path().toStdString();
  fs::create_directories(base + "/own");
  fs::create_directories(base + "/usr/bin");
  fs::create_directories(base + "/usr/share/corvidane/extension");
  EXPECT_FALSE(IsInstalledCopy(base + "/own/")) << "a folder of its own that the user can write";
  EXPECT_TRUE(IsInstalledCopy(base + "/usr/bin/")) << "an installed tree, even where the user (root) can write";

  // Root writes regardless of mode bits, so the read-only case cannot be seen as root.
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere: the read-only folder is checked as another user";
  fs::create_directories(base + "/readonly");
  chmod((base + "/readonly").c_str(), 0555);
  EXPECT_TRUE(IsInstalledCopy(base + "/readonly/"));
  // Write permission is given back so the temporary folder can be removed.
  chmod((base + "/readonly").c_str(), 0755);
}

TEST(ProgramDir, TheUserDataFolderIsMadePrivate) {
  QTemporaryDir root;
  const std::string base = root.path().toStdString();
  const ScopedEnv home("HOME", base + "/home");
  fs::create_directories(base + "/home");

  {
    const ScopedEnv xdg("XDG_DATA_HOME", base + "/data/deep");
    EXPECT_EQ(UserDataDirectory(), base + "/data/deep/corvidane/");
    for (const char* made : {"/data", "/data/deep", "/data/deep/corvidane"})
      EXPECT_EQ(ModeOf(base + made), 0700u) << made;
  }
  // Only an absolute XDG_DATA_HOME counts; the default lies in the home folder.
  for (const char* ignored : {"", "relative/data"}) {
    const ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(UserDataDirectory(), base + "/home/.local/share/corvidane/") << ignored;
    EXPECT_EQ(ModeOf(base + "/home/.local/share/corvidane"), 0700u);
  }
  // A folder the user already has is taken as it is.
  chmod((base + "/home/.local/share/corvidane").c_str(), 0750);
  const ScopedEnv xdg("XDG_DATA_HOME", "");
  UserDataDirectory();
  EXPECT_EQ(ModeOf(base + "/home/.local/share/corvidane"), 0750u);
}

TEST(ProgramDir, ThePicturesFolderComesFromTheUserDirsElseIsPicturesInTheHome) {
  QTemporaryDir root;
  const std::string home = root.path().toStdString();
  const ScopedEnv homeEnv("HOME", home);
  const ScopedEnv config("XDG_CONFIG_HOME", "");
  // With an empty XDG_CONFIG_HOME and a fresh home holding no user-dirs file, the fallback
  // applies.
  EXPECT_EQ(UserPicturesDirectory(), home + "/Pictures");

  if (access("/usr/bin/xdg-user-dir", X_OK) != 0) GTEST_SKIP() << "xdg-user-dir is not installed";
  fs::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(UserPicturesDirectory(), home + "/Bilder");
}

TEST(ProgramDir, ACopyOfItsOwnKeepsEverythingBesideItsExecutable) {
  // The tests run from the build folder: a copy of its own.
  EXPECT_EQ(ProgramDirectory(), ExecutableDirectory());
  EXPECT_EQ(DefaultOutputDirectory(), ExecutableDirectory());
  EXPECT_EQ(ManualPath("/some/program/"), "/some/program/Corvidane.html");
}
