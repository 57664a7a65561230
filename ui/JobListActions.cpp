/*
 * Hands std::string bytes to Qt without decoding them as text. ToBytes copies them into a
 * QByteArray, which the clipboard helper uses directly and the URL builders percent-encode.
 */
#include "ui/JobListActions.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <system_error>

namespace {

// The override cursor is pushed on construction and popped on every exit from the scope; copying
// is deleted so it is popped exactly once.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The copy uses an explicit length, so embedded zero bytes are kept.
QByteArray ToBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void CopyToClipboard(const std::string& text) {
  WaitCursor wait;
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain"), ToBytes(text));
  // The clipboard takes ownership of the QMimeData.
  QGuiApplication::clipboard()->setMimeData(data);
}

QUrl WebAddressUrl(const std::string& address) {
  if (address.empty()) return {};
  QByteArray encoded;
  if (address.find("://") == std::string::npos) encoded = "http://";
  // Bytes a URL cannot carry as they are (blanks, controls, anything past
  // ASCII) travel percent-encoded, byte for byte.
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F)
      encoded += c;
    else
      encoded += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
  }
  const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // A result that does not parse, has no host, or has a scheme other than http or https gives an
  // empty URL.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  return url;
}

QUrl LocalFileUrl(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::string full = std::filesystem::absolute(path, error).string();
  if (error) return {};
  // Every byte except "/" and the unreserved ones is percent-encoded, so a name that is not UTF-8
  // survives, and StrictMode parses that encoded form.
  return QUrl::fromEncoded("file://" + ToBytes(full).toPercentEncoding("/"), QUrl::StrictMode);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a/b/c.jpg" gives "a/b/"; only '/' counts as a separator.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
