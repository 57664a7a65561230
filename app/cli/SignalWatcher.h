#pragma once
// Takes Ctrl+C and the signals that end a process on a thread of its own
// (blocked in every other thread), where it may use standard output as any
// thread does. Result lines into a file or a pipe are not flushed one by one
// (that costs a big run dearly): whatever is still buffered goes out before
// the command ends by a signal. The first Ctrl+C is handed to the event loop
// through a pipe, to cut the running downloads. A second Ctrl+C, or SIGTERM
// or SIGHUP, ends the command as the signal itself would: through the event
// loop, between two of its events, so that a picture already logged has its
// line printed too; or from here, should the loop not get to it within
// END_GRACE_MS or the signal come again.
#include <signal.h>

#include <atomic>
#include <thread>

class SignalWatcher {
 public:
  static constexpr int END_GRACE_MS = 2000;

  // Made before any other thread, so that they all inherit the blocked signals.
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  bool Running() const { return m_thread.joinable(); }
  // Readable once the first Ctrl+C has come.
  int InterruptFd() const { return m_interrupt[0]; }
  // Readable once a signal that ends the command has come; the event loop
  // then calls EndNow.
  int EndFd() const { return m_end[0]; }
  // Flushes the lines and ends the process by the signal that asked for it.
  [[noreturn]] void EndNow() const;

 private:
  void Watch();

  sigset_t m_set;
  int m_interrupt[2] = {-1, -1};
  int m_end[2] = {-1, -1};
  std::atomic<int> m_nEnding{0};
  std::atomic<bool> m_bStopping{false};
  std::thread m_thread;
};
