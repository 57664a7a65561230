#include "ui/NumberEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <limits>

CNumberEdit::CNumberEdit(QWidget* parent) : QLineEdit(parent) {
  // The validator refuses pasted or dropped text that is not all digits; the
  // key filter below drops single typed characters before they get that far.
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

void CNumberEdit::SetValue(uint32_t value) { setText(QString::number(value)); }

uint32_t CNumberEdit::GetValue() const {
  uint64_t value = 0;
  for (QChar c : text()) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    value = value * 10 + static_cast<uint64_t>(c.unicode() - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
  // Editing keys and shortcuts carry no printable text and pass; of the
  // printable characters only digits get through.
  const QString typed = event->text();
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
  if (printable) {
    for (QChar c : typed) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        event->accept();  // dropped
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}
