#include "app/cli/SignalWatcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Sent by the destructor to end the watcher; from anyone else it ends the
// command, as it did before it was watched.
constexpr int kStopSignal = SIGUSR1;

}  // namespace

SignalWatcher::SignalWatcher() {
  sigemptyset(&m_set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, kStopSignal}) sigaddset(&m_set, sig);
  pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  if (pipe2(m_pipe, O_CLOEXEC) == 0) m_thread = std::thread([this] { Watch(); });
}

SignalWatcher::~SignalWatcher() {
  if (m_thread.joinable()) {
    m_bStopping = true;
    pthread_kill(m_thread.native_handle(), kStopSignal);
    m_thread.join();
  }
  for (int fd : m_pipe)
    if (fd >= 0) close(fd);
}

void SignalWatcher::Watch() {
  bool interrupted = false;
  for (;;) {
    int sig = 0;
    if (sigwait(&m_set, &sig) != 0 || (sig == kStopSignal && m_bStopping)) return;
    if (sig == SIGINT && !interrupted) {
      interrupted = true;
      const char c = 1;
      [[maybe_unused]] ssize_t n = write(m_pipe[1], &c, 1);
      continue;
    }
    // Ends the process as the signal would have, once the lines are out.
    std::fflush(stdout);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
  }
}
