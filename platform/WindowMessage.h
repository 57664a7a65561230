#pragma once
// Messages posted to the main window: a Qt event whose type is the message
// number itself, carrying wparam and lparam. Delivered one at a time on the
// user-interface thread, also while a modal dialog runs.
#include <QEvent>
#include <QObject>
#include <cstdint>

// The object that receives a window's posted messages (the design's window handle).
using WindowHandle = QObject*;

class WindowMessage : public QEvent {
 public:
  // Frees an lparam that the message owns while nobody has taken it (a record
  // still in flight when its receiver goes away must not leak).
  using FreeParam = void (*)(intptr_t);

  WindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, FreeParam freeParam = nullptr);
  ~WindowMessage() override;
  WindowMessage(const WindowMessage&) = delete;
  WindowMessage& operator=(const WindowMessage&) = delete;

  uint32_t message() const { return static_cast<uint32_t>(type()); }
  uintptr_t wParam() const { return m_wParam; }
  intptr_t lParam() const { return m_lParam; }
  // The receiver takes ownership of the lparam: the message no longer frees it.
  intptr_t TakeLParam();

 private:
  uintptr_t m_wParam;
  intptr_t m_lParam;
  FreeParam m_pfnFree;
};

// Posts a message to a window from any thread. False when there is no window.
bool PostMessageTo(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   WindowMessage::FreeParam freeParam = nullptr);
