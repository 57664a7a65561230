#pragma once
// Takes Ctrl+C and the signals that end a process on a thread of its own
// (blocked in every other thread), where it may use standard output as any
// thread does. Result lines into a file or a pipe are not flushed one by one
// (that costs a big run dearly): whatever is still buffered goes out before
// the command ends by a signal. The first Ctrl+C is handed to the event loop
// through a pipe, to cut the running downloads; a second Ctrl+C, or SIGTERM or
// SIGHUP, ends the command at once, as the signal itself would.
#include <signal.h>

#include <atomic>
#include <thread>

class SignalWatcher {
 public:
  // Made before any other thread, so that they all inherit the blocked signals.
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  bool Running() const { return m_thread.joinable(); }
  // Readable once the first Ctrl+C has come.
  int InterruptFd() const { return m_pipe[0]; }

 private:
  void Watch();

  sigset_t m_set;
  int m_pipe[2] = {-1, -1};
  std::atomic<bool> m_bStopping{false};
  std::thread m_thread;
};
