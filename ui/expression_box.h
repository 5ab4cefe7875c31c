// txtExpression: the one-line box where the user types a statement.
#pragma once

#include <QLineEdit>

namespace quelvar {

// Typed characters are upper-cased and "(" ")" become "[" "]" before the box takes
// them; Enter runs the calculation and never reaches the box; Shift+Delete empties
// it. Pasted text goes in unchanged. The selection survives a click on a key, so a
// key replaces what the user had selected.
class ExpressionBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit ExpressionBox(QWidget* parent);

 signals:
  void CalculateRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace quelvar
