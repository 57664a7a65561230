// The desktops whose wallpaper is set over the session bus: KDE Plasma and Xfce.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUrl>
#include <QVariantMap>

#include "platform/DesktopWallpaper.h"

namespace {

// Text as a double-quoted script string: the path must stay a value in the script.
QString ScriptString(const QString& text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\') + c;
    else if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029))
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out + QLatin1Char('"');
}

// Plasma's image wallpaper fill modes: 6 pads (centres), 3 tiles, 0 stretches.
int PlasmaFillMode(int style) { return style == WALLPAPER_TILE ? 3 : style == WALLPAPER_FIT ? 0 : 6; }

// xfdesktop's image styles: 1 centred, 2 tiled, 3 stretched.
int XfceImageStyle(int style) { return style == WALLPAPER_TILE ? 2 : style == WALLPAPER_FIT ? 3 : 1; }

// The xfconf service name, object path and interface, and the channel holding the desktop's
// settings, shared by the query and every SetProperty call.
const QString kXfconfService = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kXfconfInterface = QStringLiteral("org.xfce.Xfconf");
const QString kDesktopChannel = QStringLiteral("xfce4-desktop");

void SetXfconfProperty(QDBusConnection& bus, const QString& property, const QVariant& value) {
  QDBusMessage call = QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfInterface,
                                                     QStringLiteral("SetProperty"));
  // QDBusVariant makes the value travel as a D-Bus variant whatever its type: an int for the image
  // style, a string for the file.
  call << kDesktopChannel << property << QVariant::fromValue(QDBusVariant(value));
  // Sent without waiting; a failed call is never seen here.
  bus.asyncCall(call);
}

}  // namespace

bool SetPlasmaWallpaper(const std::string& path, int style) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString url = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  // Each desktop the shell reports switches to the image plugin and gets the URL and fill mode. %1
  // takes the quoted URL and %2 the number.
  const QString script = QStringLiteral(
                             "var all = desktops();\n"
                             "for (var i = 0; i < all.length; i++) {\n"
                             "  var d = all[i];\n"
                             "  d.wallpaperPlugin = \"org.kde.image\";\n"
                             "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                             "  d.writeConfig(\"Image\", %1);\n"
                             "  d.writeConfig(\"FillMode\", %2);\n"
                             "}\n")
                             .arg(ScriptString(url))
                             .arg(PlasmaFillMode(style));
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                                     QStringLiteral("org.kde.PlasmaShell"),
                                                     QStringLiteral("evaluateScript"));
  call << script;
  bus.asyncCall(call);
  // True only means the call went out; whether plasmashell runs or accepts the script is not known
  // here.
  return true;
}

bool SetXfceBackdrop(const std::string& path, int style) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // xfdesktop keeps one image per monitor and workspace: every one it knows gets the picture.
  QDBusMessage query = QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfInterface,
                                                      QStringLiteral("GetAllProperties"));
  // GetAllProperties answers with every property under /backdrop as a map from property path to
  // value.
  query << kDesktopChannel << QStringLiteral("/backdrop");
  // The watcher stays on the heap until the reply arrives, long after this function returns; the
  // lambda frees it with deleteLater.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(query));
  const QString file = QString::fromStdString(path);
  const int imageStyle = XfceImageStyle(style);
  // The file and style are captured by value because the lambda runs later, from the event loop.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file, imageStyle](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QVariantMap> reply = *w;
    if (reply.isError()) return;
    // The outer bus handle is local to the enclosing function, so the lambda takes its own.
    QDBusConnection bus = QDBusConnection::sessionBus();
    static const QString kImageKey = QStringLiteral("/last-image");
    const QVariantMap properties = reply.value();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
      // Each key ending in /last-image is one image slot; its prefix gives the sibling key, so
      // <base>/last-image sets <base>/image-style too.
      if (!it.key().endsWith(kImageKey)) continue;
      const QString base = it.key().chopped(kImageKey.size());
      SetXfconfProperty(bus, base + QStringLiteral("/image-style"), imageStyle);
      SetXfconfProperty(bus, it.key(), file);
    }
  });
  // True once the query is sent; an error reply, or no key ending in /last-image, later sets
  // nothing.
  return true;
}
