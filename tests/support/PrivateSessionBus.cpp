/*
 * Fixes the bus address from the temporary folder at construction. Start writes a session
 * configuration there and runs dbus-daemon on it as a child process, waiting for its first output;
 * the destructor stops that child.
 */
#include "PrivateSessionBus.h"

#include <QFile>

PrivateSessionBus::PrivateSessionBus() { m_address = QStringLiteral("unix:path=") + m_dir.filePath("bus"); }

PrivateSessionBus::~PrivateSessionBus() {
  // A daemon that was never started, or has already gone, needs no stopping.
  if (m_daemon.state() == QProcess::NotRunning) return;
  m_daemon.terminate();  // our own daemon, by its process id
  // SIGTERM is sent first and SIGKILL after 5 seconds, then one more wait reaps the child.
  if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
  m_daemon.waitForFinished(5000);
}

bool PrivateSessionBus::Start() {
  const QString config = m_dir.filePath("session.conf");
  QFile file(config);
  // If the configuration cannot be written, Start fails without running anything.
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>%1</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n")
                 .arg(m_address)
                 .toUtf8());
  file.close();
  // --nofork keeps the daemon as this QProcess's own child so it can be stopped; --print-address
  // gives waitForReadyRead some output to wait for.
  m_daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  // The daemon prints its address once it listens.
  return m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(10000);
}
