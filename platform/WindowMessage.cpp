/*
 * Posts a message with two parameters as a Qt event. freeParam owns lParam and frees it when the
 * event is destroyed, unless TakeLParam hands it over.
 */
#include "platform/WindowMessage.h"

#include <QCoreApplication>

WindowMessage::WindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, FreeParam freeParam)
    : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam), m_pfnFree(freeParam) {}

WindowMessage::~WindowMessage() {
  if (m_pfnFree) m_pfnFree(m_lParam);
}

intptr_t WindowMessage::TakeLParam() {
  m_pfnFree = nullptr;
  return m_lParam;
}

bool PostMessageTo(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   WindowMessage::FreeParam freeParam) {
  // Without a window no event will own lParam, so it is freed here.
  if (!window) {
    if (freeParam) freeParam(lParam);
    return false;
  }
  QCoreApplication::postEvent(window, new WindowMessage(message, wParam, lParam, freeParam));
  return true;
}
