#pragma once
// A thread with its own message queue: the stand-in for a Windows thread that
// runs a GetMessage loop and receives PostThreadMessage items.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

constexpr uint32_t WM_QUIT = 0x0012;

struct ThreadMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class ThreadMessageQueue {
 public:
  void Post(const ThreadMessage& msg);
  // Blocks until a message arrives; false for the quit message.
  bool Get(ThreadMessage& msg);
  // As Get, but gives up when nothing arrives within wait.
  enum class Taken { Message, Quit, Nothing };
  Taken GetWithin(ThreadMessage& msg, std::chrono::milliseconds wait);
  // Takes back the first message equal to msg that is still waiting; false
  // when there is none (the thread has taken it already, or it never came).
  bool Withdraw(const ThreadMessage& msg);
  void Clear();

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<ThreadMessage> m_items;
};

class WorkerThread {
 public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Creates the thread, which runs Run() through ThreadEntry at once.
  bool Start();
  // Posts the quit message and waits without time limit for the thread to end.
  void Stop();
  // Posts to the thread's queue; false when the thread is not running.
  bool PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Takes back a posted message the thread has not taken yet; true when it did.
  bool WithdrawThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool IsRunning() const { return m_hThread.joinable(); }
  uint32_t ThreadId() const { return m_nThreadId; }

  static int ThreadEntry(WorkerThread* worker);

 protected:
  // The thread body: a message loop over GetMessage.
  virtual int Run() = 0;
  bool GetMessage(ThreadMessage& msg) { return m_Queue.Get(msg); }
  // For a thread that has something to do when its queue stays quiet.
  ThreadMessageQueue::Taken GetMessageWithin(ThreadMessage& msg, std::chrono::milliseconds wait) {
    return m_Queue.GetWithin(msg, wait);
  }

 private:
  std::thread m_hThread;
  uint32_t m_nThreadId = 0;
  ThreadMessageQueue m_Queue;
};
