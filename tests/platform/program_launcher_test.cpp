#include "platform/ProgramLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/TempProgramDir.h"

namespace {

// A stand-in for the main program: writes down how it was started.
const char* const kRecorder =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/started\"\n"
    "stdio=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\\n' ' ')\n"
    "fds=$(ls /proc/$$/fd | tr '\\n' ' ')\n"
    "{\n"
    "  echo \"$#|$1\"\n"
    "  echo \"$stdio\"\n"
    "  echo \"$fds\"\n"
    "  cut -d' ' -f4,6 /proc/$$/stat\n"
    "} > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

// Generous: the stand-in runs a few processes of its own, late on a loaded machine.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

TEST(ProgramLauncher, StartsTheProgramDetachedWithThePathAsItsOneArgument) {
  TempProgramDir dir;
  dir.Write("Corvidane", kRecorder);
  ASSERT_EQ(chmod(dir.File("Corvidane").c_str(), 0755), 0);
  // A descriptor of ours that the program must not get.
  // (numbered high, clear of what the stand-in's own shell opens).
  const int opened = open(dir.File("Conf.ini").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(opened, 0);
  const int ours = dup2(opened, 200);
  close(opened);
  ASSERT_EQ(ours, 200);

  const std::string path = dir.File("12 34.pdd");  // a blank in the path stays one argument
  ASSERT_TRUE(LaunchDetached(MainProgramPath(dir.path()), {path}));
  ASSERT_TRUE(WaitForFile(dir.File("started")));
  close(ours);

  std::istringstream lines(dir.Read("started"));
  std::string args, stdio, fds, ids;
  std::getline(lines, args);
  std::getline(lines, stdio);
  std::getline(lines, fds);
  std::getline(lines, ids);
  EXPECT_EQ(args, "1|" + path);
  EXPECT_EQ(stdio, "/dev/null /dev/null /dev/null ");
  EXPECT_EQ((" " + fds).find(" " + std::to_string(ours) + " "), std::string::npos) << fds;
  std::istringstream idStream(ids);
  pid_t parent = 0, session = 0;
  idStream >> parent >> session;
  EXPECT_NE(parent, getpid()) << "not our child: nothing to reap, nothing ends with us";
  EXPECT_NE(session, getsid(0)) << "a session of its own";
}

TEST(ProgramLauncher, TheMainProgramIsTheInstalledCorvidaneWhenThereElseCorvidane) {
  TempProgramDir dir;
  // With neither there, a failure to start names the program of a copy of its own.
  EXPECT_EQ(MainProgramPath(dir.path()), dir.File("Corvidane"));
  dir.Write("Corvidane", "#!/bin/sh\n");
  EXPECT_EQ(MainProgramPath(dir.path()), dir.File("Corvidane")) << "a copy of its own";

  TempProgramDir installed;
  installed.Write("corvidane", kRecorder);
  ASSERT_EQ(chmod(installed.File("corvidane").c_str(), 0755), 0);
  EXPECT_EQ(MainProgramPath(installed.path()), installed.File("corvidane"));
  // And it is the one started.
  ASSERT_TRUE(LaunchDetached(MainProgramPath(installed.path()), {installed.File("7.wdd")}));
  ASSERT_TRUE(WaitForFile(installed.File("started")));
  std::istringstream lines(installed.Read("started"));
  std::string args;
  std::getline(lines, args);
  EXPECT_EQ(args, "1|" + installed.File("7.wdd"));
}

TEST(ProgramLauncher, AProgramThatCannotStartIsReported) {
  TempProgramDir dir;
  EXPECT_FALSE(LaunchDetached(MainProgramPath(dir.path()), {dir.File("1.pdd")})) << "missing";
  dir.Write("Corvidane", "#!/bin/sh\n");
  EXPECT_FALSE(LaunchDetached(MainProgramPath(dir.path()), {dir.File("1.pdd")})) << "not executable";
  EXPECT_FALSE(LaunchDetached("", {}));
}
