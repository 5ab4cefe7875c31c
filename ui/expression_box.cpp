#include "ui/expression_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <limits>

#include "ui/program_line.h"

namespace quelvar {
namespace {

constexpr auto kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Shift alone: Ctrl+Shift+Delete and Shift+Alt+Delete leave the box alone.
bool IsShiftDelete(const QKeyEvent& event) {
  return event.key() == Qt::Key_Delete &&
         (event.modifiers() & kChordModifiers) == Qt::ShiftModifier;
}

bool IsPlain(const QKeyEvent& event, Qt::Key key) {
  return event.key() == key && (event.modifiers() & kChordModifiers) == Qt::NoModifier;
}

bool IsEnter(const QKeyEvent& event) {
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
         !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Ctrl, Alt or Meta make a key a command, never a character. Ctrl and Alt together
// are how Windows reports AltGr, with which many keyboards type "[", "]" and "#".
bool IsCommandChord(const QKeyEvent& event) {
  const Qt::KeyboardModifiers held = event.modifiers();
  const bool altGr = (held & Qt::ControlModifier) && (held & Qt::AltModifier);
  return !altGr && (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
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
  if (IsShiftDelete(*event) || IsPlain(*event, Qt::Key_Escape)) {
    clear();
    emit Emptied();
    return;
  }
  if (IsEnter(*event)) {
    emit CalculateRequested();
    return;
  }
  if (IsPlain(*event, Qt::Key_Up) || IsPlain(*event, Qt::Key_Down)) {
    emit RecallRequested(event->key() == Qt::Key_Up ? Recall::Older : Recall::Newer);
    return;
  }
  if (IsCommandChord(*event)) {
    // The same key without its text: Ctrl+V, Ctrl+Z and the like still match.
    QKeyEvent command(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                      event->isAutoRepeat(), event->count());
    QLineEdit::keyPressEvent(&command);
    event->setAccepted(command.isAccepted());
    return;
  }
  const QString typed = event->text();
  if (typed.size() == 1 && typed[0].isPrint() && TypedChar(typed[0]) != typed[0]) {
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

void ExpressionBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QString statement = StatementFromProgramLine(QApplication::clipboard()->text());
  QAction* paste = new QAction(QStringLiteral("Paste Program Line"), menu);
  paste->setObjectName(QStringLiteral("mnuPasteProgramLine"));
  paste->setEnabled(!statement.isEmpty());
  connect(paste, &QAction::triggered, this, [this, statement] { insert(statement); });
  // Beside the plain Paste, which keeps its place.
  QAction* after = nullptr;
  const QList<QAction*> items = menu->actions();
  for (qsizetype i = 0; i + 1 < items.size(); ++i) {
    if (items[i]->objectName() == QStringLiteral("edit-paste")) {
      after = items[i + 1];
    }
  }
  menu->insertAction(after, paste);
  menu->popup(event->globalPos());
}

}  // namespace quelvar
