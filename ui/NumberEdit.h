#pragma once
// An edit field for an unsigned decimal number: typed characters other than
// digits are dropped, and nothing pasted or inserted can bring anything but
// digits into it.
#include <QLineEdit>
#include <cstdint>

class CNumberEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CNumberEdit(QWidget* parent = nullptr);

  // Shows the value as "%u".
  void SetValue(uint32_t value);
  // The leading digits of the text; an empty text reads as 0. A number too
  // large for 32 bits reads as the largest one.
  uint32_t GetValue() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
