/*
 * Turns a local path into a fully encoded file address and asks the file manager on the session
 * bus, without waiting, to open that file's properties window.
 */
#include "platform/FileProperties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QUrl>

void ShowFileProperties(const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
  const QUrl url = QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  // The interface takes a list of addresses and a startup id; the id goes empty.
  call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
  // The window is the file manager's; its answer (or its absence) changes nothing here.
  bus.asyncCall(call);
}
