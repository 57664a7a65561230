#pragma once
// A lock by name that ends with the process: an exclusive flock on a file in
// the user's runtime directory, so a crash leaves no stale lock.
#include <string>

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // False when another process holds the lock of that name (or it cannot be made).
  bool Acquire(const std::string& name);
  void Release();
  // After a failed Acquire: true when another holder has the lock, false when
  // the lock could not be made at all.
  bool HeldElsewhere() const { return m_bHeldElsewhere; }

 private:
  int m_fd = -1;
  bool m_bHeldElsewhere = false;
};
