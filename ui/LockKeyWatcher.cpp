/*
 * Follows the Caps, Num and Scroll Lock lights through the XKB extension on the X connection Qt
 * already holds. Connect checks for the extension, finds each light's indicator bit by its name,
 * asks for indicator-state notifications and reads the current state. The constructor installs the
 * native event filter only when all of that succeeded. nativeEventFilter then picks out XKB
 * indicator notifications, turns their bits into a LockKeyState and emits stateChanged only when
 * the state differs from the last one.
 */
#include "ui/LockKeyWatcher.h"

#include <xcb/xcb.h>
// The extension's header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies allocated with malloc, so they are released with std::free.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Take(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// The names the keyboard's lights go by in every keymap that has them.
constexpr const char* kIndicatorNames[] = {"Caps Lock", "Num Lock", "Scroll Lock"};

}  // namespace

CLockKeyWatcher::CLockKeyWatcher(QObject* parent) : QObject(parent) {
  if (!Connect()) {
    // Connect may have stored the connection before failing on a later step; clearing it keeps
    // IsKnown false and the destructor from removing a filter that was never installed.
    m_pConnection = nullptr;
    return;
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
}

CLockKeyWatcher::~CLockKeyWatcher() {
  if (m_pConnection && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CLockKeyWatcher::Connect() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  m_pConnection = x11->connection();
  xcb_connection_t* c = m_pConnection;

  // This data is cached by xcb, so it costs no round trip; present says whether the server has the
  // extension at all.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!extension || !extension->present) return false;
  const auto use =
      Take(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                       nullptr));
  if (!use || !use->supported) return false;
  // Every XKB event arrives with this one response type; the XKB subtype is told apart later by
  // xkbType.
  m_nFirstXkbEvent = extension->first_event;

  // Which light is which depends on the keymap: each is found by its name.
  xcb_intern_atom_cookie_t atoms[3];
  // All three requests go out before any reply is read, so the round trips overlap.
  for (size_t i = 0; i < 3; ++i)
    atoms[i] = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(kIndicatorNames[i])),
                               kIndicatorNames[i]);
  for (size_t i = 0; i < 3; ++i) {
    const auto atom = Take(xcb_intern_atom_reply(c, atoms[i], nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) continue;
    const auto named = Take(xcb_xkb_get_named_indicator_reply(
        c,
        xcb_xkb_get_named_indicator(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                    XCB_XKB_ID_DFLT_XI_ID, atom->atom),
        nullptr));
    // The ndx check keeps the shift within 32 bits. For example, ndx 1 gives the mask 2, and a
    // light that is not found keeps the mask 0, which FromIndicators always reads as off.
    if (named && named->found && named->ndx < 32) m_IndicatorBits[i] = uint32_t{1} << named->ndx;
  }

  // Only this event type is touched: what the window system asked of the extension for itself stays.
  xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0,
                        XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0, 0, nullptr);
  const auto state =
      Take(xcb_xkb_get_indicator_state_reply(c, xcb_xkb_get_indicator_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
  if (!state) return false;
  m_State = FromIndicators(state->state);
  return true;
}

LockKeyState CLockKeyWatcher::FromIndicators(uint32_t bits) const {
  return {(bits & m_IndicatorBits[0]) != 0, (bits & m_IndicatorBits[1]) != 0, (bits & m_IndicatorBits[2]) != 0};
}

bool CLockKeyWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks events delivered through SendEvent, so it is masked off before the type
  // is compared.
  if ((event->response_type & 0x7f) != m_nFirstXkbEvent) return false;
  const auto* notify = static_cast<const xcb_xkb_indicator_state_notify_event_t*>(message);
  if (notify->xkbType != XCB_XKB_INDICATOR_STATE_NOTIFY) return false;
  const LockKeyState state = FromIndicators(notify->state);
  // Repeated notifications with the same lights emit nothing.
  if (state != m_State) {
    m_State = state;
    emit stateChanged(m_State);
  }
  // The window system sees the event as well.
  return false;
}
