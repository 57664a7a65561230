#pragma once
// The lights of the three lock keys (Caps, Num and Scroll Lock) as the X
// server's keyboard extension (XKB) keeps them, followed as they change,
// whichever window has the keyboard. Only an X11 session tells them: on
// Wayland and on the offscreen platform nothing is known and nothing is
// reported.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <array>
#include <cstdint>

struct xcb_connection_t;

struct LockKeyState {
  bool caps = false;
  bool num = false;
  bool scroll = false;
  bool operator==(const LockKeyState&) const = default;
};

class CLockKeyWatcher : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit CLockKeyWatcher(QObject* parent = nullptr);
  ~CLockKeyWatcher() override;

  // Whether the session tells the lock keys' state at all.
  bool IsKnown() const { return m_pConnection != nullptr; }
  // The state last read; all off when it is not known.
  LockKeyState State() const { return m_State; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void stateChanged(const LockKeyState& state);

 private:
  bool Connect();
  // The keys' lights from the keyboard's indicator bits.
  LockKeyState FromIndicators(uint32_t bits) const;

  xcb_connection_t* m_pConnection = nullptr;
  uint8_t m_nFirstXkbEvent = 0;
  // The indicator bit of Caps, Num and Scroll Lock; 0 where the keymap has no such light.
  std::array<uint32_t, 3> m_IndicatorBits{};
  LockKeyState m_State;
};
