#pragma once
// A window for the tests: records every message posted to it and can wait,
// running the event loop, until a condition holds.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/PageWorker.h"
#include "platform/WindowMessage.h"

struct RecordedMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class MessageRecorder : public QObject {
 public:
  ~MessageRecorder() override;
  std::vector<RecordedMessage> messages;
  // Messages of one number, in order.
  std::vector<RecordedMessage> Of(uint32_t message) const;
  // Runs the event loop until pred() holds or timeoutMs passes; returns pred().
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
  bool WaitFor(uint32_t message, size_t count = 1, int timeoutMs = 10000);
  // Addresses of the candidates (WM_PICTURE_FOUND) recorded since the last
  // call; each must carry wParam (1: found on a page) and no announced sizes.
  std::vector<std::string> TakeFoundCandidates(uintptr_t wParam = 1);
  // The reports of WM_PAGE_REPORT, copied as they came (the message's lparam
  // is freed with it).
  std::vector<PageReport> pageReports;

 protected:
  bool event(QEvent* e) override;

 private:
  std::vector<intptr_t> m_ownedTasks;  // PictureTasks taken from WM_PICTURE_FOUND
  size_t m_nTaken = 0;
};

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool ProcessEventsUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
