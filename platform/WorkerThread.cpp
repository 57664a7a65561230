/*
 * Gives each WorkerThread a mutex-guarded first-in, first-out queue that any thread may post to
 * and the worker's Run loop drains. Start clears the queue and launches Run on a new thread. Stop
 * posts WM_QUIT and joins. Get and GetWithin remove the quit message and report it by their return
 * value, so Run knows to leave its loop.
 */
#include "platform/WorkerThread.h"

#include <atomic>
#include <system_error>

void ThreadMessageQueue::Post(const ThreadMessage& msg) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.push_back(msg);
  }
  m_ready.notify_one();
}

bool ThreadMessageQueue::Get(ThreadMessage& msg) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_ready.wait(lock, [this] { return !m_items.empty(); });
  msg = m_items.front();
  m_items.pop_front();
  return msg.message != WM_QUIT;
}

ThreadMessageQueue::Taken ThreadMessageQueue::GetWithin(ThreadMessage& msg, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is checked again after every wake, so a spurious wake does not end the wait
  // early. A false result means the queue was still empty at the deadline, and msg is left
  // untouched.
  if (!m_ready.wait_for(lock, wait, [this] { return !m_items.empty(); })) return Taken::Nothing;
  msg = m_items.front();
  m_items.pop_front();
  return msg.message != WM_QUIT ? Taken::Message : Taken::Quit;
}

bool ThreadMessageQueue::Withdraw(const ThreadMessage& msg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    // All three fields must match. With two equal posts of {7, 1, 0}, one Withdraw removes only
    // the first, and the second still reaches the thread.
    if (it->message == msg.message && it->wParam == msg.wParam && it->lParam == msg.lParam) {
      m_items.erase(it);
      return true;
    }
  }
  return false;
}

void ThreadMessageQueue::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items.clear();
}

WorkerThread::~WorkerThread() {
  // A derived worker stops itself before its members go; this only guards
  // against a thread left running by a failed start-up path.
  if (m_hThread.joinable()) {
    m_Queue.Post({WM_QUIT, 0, 0});
    m_hThread.join();
  }
}

int WorkerThread::ThreadEntry(WorkerThread* worker) { return worker->Run(); }

bool WorkerThread::Start() {
  if (m_hThread.joinable()) return false;
  static std::atomic<uint32_t> s_nextId{1};
  // Drops anything left from an earlier run. One example is the WM_QUIT that Stop posts after Run
  // has already returned, which would otherwise end the new Run at once.
  m_Queue.Clear();
  try {
    m_hThread = std::thread(&WorkerThread::ThreadEntry, this);
  } catch (const std::system_error&) {
    return false;
  }
  // Ids count up from 1, leaving 0 for a thread that is not running; Stop sets 0 again.
  m_nThreadId = s_nextId++;
  return true;
}

void WorkerThread::Stop() {
  if (!m_hThread.joinable()) return;
  m_Queue.Post({WM_QUIT, 0, 0});
  m_hThread.join();
  m_hThread = std::thread();
  m_nThreadId = 0;
}

bool WorkerThread::PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!m_hThread.joinable()) return false;
  m_Queue.Post({message, wParam, lParam});
  return true;
}

bool WorkerThread::WithdrawThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return m_Queue.Withdraw({message, wParam, lParam});
}
