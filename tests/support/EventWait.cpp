/*
 * Polls done() between event-loop passes of at most 20 ms, and reports done() once more at the
 * end.
 */
#include "EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}
