#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void ShowDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The desktop entry names the program to the service, which finds its icon and may group its messages.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.corvidane.Corvidane")}};
  call << QStringLiteral("Corvidane") << 0u << QStringLiteral("org.corvidane.Corvidane") << summary << body
       << QStringList() << hints << -1;
  // The message's id and any error from a missing service change nothing here.
  bus.asyncCall(call);
}
