#include <csignal>

#include "app/cli/CliRunner.h"

int main(int argc, char** argv) {
  // A reader that goes away (a pipe closed by `head`, a socket, a named
  // pipe) must not end the grab without a word: writes report EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  return RunCli(argc, argv);
}
