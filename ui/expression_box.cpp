#include "ui/expression_box.h"

#include <QKeyEvent>
#include <limits>

namespace quelvar {
namespace {

// Shift alone: Ctrl+Shift+Delete and Shift+Alt+Delete leave the box alone.
bool IsShiftDelete(const QKeyEvent& event) {
  constexpr auto kMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  return event.key() == Qt::Key_Delete && (event.modifiers() & kMask) == Qt::ShiftModifier;
}

bool IsEnter(const QKeyEvent& event) {
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
         !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Letters go in as capitals, round brackets as square ones.
QChar TypedChar(QChar typed) {
  if (typed == u'(') {
    return u'[';
  }
  if (typed == u')') {
    return u']';
  }
  return typed.toUpper();
}

}  // namespace

// The box takes a paste whole, however long: QLineEdit's own limit of 32,767 would cut
// it silently and the engine would answer for a statement the user never wrote. The
// engine itself answers "Overflow" for a line over 32,767 characters.
ExpressionBox::ExpressionBox(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(std::numeric_limits<int>::max());
}

void ExpressionBox::keyPressEvent(QKeyEvent* event) {
  if (IsShiftDelete(*event)) {
    clear();
    return;
  }
  if (IsEnter(*event)) {
    emit CalculateRequested();
    return;
  }
  // Characters only: Ctrl+V and the like keep their meaning.
  const bool shortcut =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const QString typed = event->text();
  if (!shortcut && typed.size() == 1 && typed[0].isPrint() && TypedChar(typed[0]) != typed[0]) {
    insert(QString(TypedChar(typed[0])));
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void ExpressionBox::focusOutEvent(QFocusEvent* event) {
  const int start = selectionStart();
  const int length = selectionLength();
  const bool caretAtStart = cursorPosition() == start;
  QLineEdit::focusOutEvent(event);
  if (start >= 0 && length > 0) {
    caretAtStart ? setSelection(start + length, -length) : setSelection(start, length);
  }
}

}  // namespace quelvar
