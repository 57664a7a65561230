#include "platform/ProgramLauncher.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Between fork and exec only async-signal-safe calls: the caller may have other threads.
[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int fdReport) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int std = 0; std < 3; ++std) dup2(null, std);
    if (null > 2) close(null);
  }
  // Every other descriptor stays behind; fdReport closes itself on a successful exec.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    const long max = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  execv(path, argv);
  const int error = errno;
  ssize_t ignored = write(fdReport, &error, sizeof(error));
  (void)ignored;
  _exit(127);
}

}  // namespace

bool LaunchDetached(const std::string& program, const std::vector<std::string>& arguments) {
  // Everything the children need is made before the fork.
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec here; a successful one closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // A session of its own, and a second fork so that the program is nobody's child.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) RunGrandchild(argv[0], argv.data(), report[1]);
    _exit(grandchild < 0 ? 1 : 0);
  }

  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
  }
  if (n != 0) started = false;
  close(report[0]);
  return started;
}

std::string MainProgramPath(const std::string& folder) {
  const std::string installed = folder + INSTALLED_MAIN_PROGRAM_NAME;
  return access(installed.c_str(), F_OK) == 0 ? installed : folder + MAIN_PROGRAM_NAME;
}
