#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon with a minimal
// configuration (no services it could start by itself) listening on a socket
// in a temporary folder. The address is known before the daemon runs, so a
// test program can point DBUS_SESSION_BUS_ADDRESS at it before anything
// connects.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  // "unix:path=..."
  const QString& Address() const { return m_address; }
  // Starts the daemon; true once it accepts connections.
  bool Start();

 private:
  QTemporaryDir m_dir;
  QString m_address;
  QProcess m_daemon;
};
