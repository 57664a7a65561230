#include "app/cli/SignalWatcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Sent by the destructor to end the watcher; from anyone else it ends the
// command, as it did before it was watched.
constexpr int kStopSignal = SIGUSR1;

void Signal(int fd) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(fd, &c, 1);
}

}  // namespace

SignalWatcher::SignalWatcher() {
  sigemptyset(&m_set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, kStopSignal}) sigaddset(&m_set, sig);
  pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  if (pipe2(m_interrupt, O_CLOEXEC) == 0 && pipe2(m_end, O_CLOEXEC) == 0) m_thread = std::thread([this] { Watch(); });
}

SignalWatcher::~SignalWatcher() {
  if (m_thread.joinable()) {
    m_bStopping = true;
    pthread_kill(m_thread.native_handle(), kStopSignal);
    m_thread.join();
  }
  for (int fd : {m_interrupt[0], m_interrupt[1], m_end[0], m_end[1]})
    if (fd >= 0) close(fd);
}

void SignalWatcher::EndNow() const {
  const int sig = m_nEnding.load();
  std::fflush(stdout);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

void SignalWatcher::Watch() {
  bool interrupted = false;
  for (;;) {
    int sig = 0;
    if (sigwait(&m_set, &sig) != 0 || (sig == kStopSignal && m_bStopping)) return;
    if (sig == SIGINT && !interrupted) {
      interrupted = true;
      Signal(m_interrupt[1]);
      continue;
    }
    m_nEnding = sig;
    Signal(m_end[1]);
    // The event loop ends the process between two events; a loop that does
    // not get to it, or the signal again, ends it from here.
    const timespec grace{SignalWatcher::END_GRACE_MS / 1000, (SignalWatcher::END_GRACE_MS % 1000) * 1000000L};
    siginfo_t info;
    const int again = sigtimedwait(&m_set, &info, &grace);
    if (again == kStopSignal && m_bStopping) return;
    EndNow();
  }
}
