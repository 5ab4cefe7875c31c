// txtExpression: the one-line box where the user types a statement.
#pragma once

#include <QLineEdit>

namespace quelvar {

// Typed characters are upper-cased and "(" ")" become "[" "]" before the box takes
// them; Enter runs the calculation and never reaches the box; Shift+Delete and Escape
// empty it; Up and Down ask for the earlier statements. A key held with Ctrl, Alt or
// Meta types nothing, so Alt+F does not leave an "F" behind while the shortcuts keep
// working. Pasted text goes in unchanged; the context menu's "Paste Program Line" takes
// a part program's line without its label, comments and ";". The selection survives a click on a
// key, so a key replaces what the user had selected.
class ExpressionBox : public QLineEdit {
  Q_OBJECT

 public:
  enum class Recall { Older, Newer };

  explicit ExpressionBox(QWidget* parent);

 signals:
  void CalculateRequested();
  void RecallRequested(ExpressionBox::Recall direction);
  // The user emptied the box with Shift+Delete or Escape.
  void Emptied();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Adds "Paste Program Line": a line of a part program pasted as a statement.
  void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace quelvar
