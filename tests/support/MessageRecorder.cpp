/*
 * Records every user-range event as a WindowMessage, by message number and parameters. It takes
 * ownership of the tasks in WM_PICTURE_FOUND messages and frees them when the recorder is
 * destroyed. The wait helpers run the event loop until a predicate holds. TakeFoundCandidates
 * walks the record with a cursor, so each found picture is returned only once.
 */
#include "MessageRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "platform/PictureMessage.h"

MessageRecorder::~MessageRecorder() {
  // The tasks taken in event() are freed here, once the recorded messages can no longer be read.
  for (intptr_t t : m_ownedTasks) FreePictureTaskParam(t);
}

bool MessageRecorder::event(QEvent* e) {
  if (e->type() >= QEvent::User && e->type() < QEvent::MaxUser) {
    auto* m = static_cast<WindowMessage*>(e);
    // TakeLParam gives the recorder ownership of the task.
    if (m->message() == WM_PICTURE_FOUND) m_ownedTasks.push_back(m->TakeLParam());
    if (m->message() == WM_PAGE_REPORT && m->lParam() != 0)
      pageReports.push_back(*reinterpret_cast<const PageReport*>(m->lParam()));
    messages.push_back({m->message(), m->wParam(), m->lParam()});
    return true;
  }
  return QObject::event(e);
}

std::vector<RecordedMessage> MessageRecorder::Of(uint32_t message) const {
  std::vector<RecordedMessage> out;
  for (const auto& m : messages)
    if (m.message == message) out.push_back(m);
  return out;
}

bool MessageRecorder::WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  return ProcessEventsUntil(pred, timeoutMs);
}

bool MessageRecorder::WaitFor(uint32_t message, size_t count, int timeoutMs) {
  return WaitUntil([&] { return Of(message).size() >= count; }, timeoutMs);
}

std::vector<std::string> MessageRecorder::TakeFoundCandidates(uintptr_t wParam) {
  std::vector<std::string> urls;
  // m_nTaken persists between calls, so each message is checked only once.
  for (; m_nTaken < messages.size(); ++m_nTaken) {
    const RecordedMessage& m = messages[m_nTaken];
    if (m.message != WM_PICTURE_FOUND) continue;
    EXPECT_EQ(m.wParam, wParam);
    const auto* task = reinterpret_cast<const PictureTask*>(m.lParam);
    EXPECT_EQ(task->m_nWidth, 0);
    EXPECT_EQ(task->m_nHeight, 0);
    EXPECT_EQ(task->m_nSizeKB, 0);
    urls.emplace_back(task->Url());
  }
  return urls;
}

bool ProcessEventsUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // Returns false once the time runs out. Between passes it sleeps 1 ms so the loop does not spin.
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}
