#pragma once
// A message in the desktop's notification area, for news the user should
// have while looking at another window.
#include <QString>

// Asks the notification service (org.freedesktop.Notifications on the session
// bus) to show summary and body under the program's name and icon. Silently
// nothing when there is no session bus or no service answers; never waits.
void ShowDesktopNotification(const QString& summary, const QString& body);
