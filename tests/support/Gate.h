#pragma once
// Holds server connections until the test lets them go, one at a time or all.
#include <condition_variable>
#include <mutex>

class Gate {
 public:
  void Release(int n = 1) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_permits += n;
    }
    m_cv.notify_all();
  }
  void OpenAll() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_open || m_permits > 0; });
    if (!m_open) --m_permits;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_permits = 0;
  bool m_open = false;
};
