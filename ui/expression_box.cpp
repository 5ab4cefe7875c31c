#include "ui/expression_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>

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

// The blank QLineEdit leaves between its frame's contents and the text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// The words that Ctrl+Left and Ctrl+Right step over in a long text, as QLineEdit steps
// over them in a short one: runs of letters and digits, each other character alone; the
// blanks after a word go with it.
bool IsWordChar(QChar c) {
  return c.isLetterOrNumber();
}

qsizetype NextWordStart(const QString& text, qsizetype from) {
  const qsizetype size = text.size();
  qsizetype at = from;
  if (at < size && IsWordChar(text[at])) {
    while (at < size && IsWordChar(text[at])) {
      ++at;
    }
  } else if (at < size && !text[at].isSpace()) {
    ++at;
  }
  while (at < size && text[at].isSpace()) {
    ++at;
  }
  return at;
}

qsizetype PreviousWordStart(const QString& text, qsizetype from) {
  qsizetype at = from;
  while (at > 0 && text[at - 1].isSpace()) {
    --at;
  }
  if (at > 0 && IsWordChar(text[at - 1])) {
    while (at > 0 && IsWordChar(text[at - 1])) {
      --at;
    }
  } else if (at > 0) {
    --at;
  }
  return at;
}

// `text` laid out as one line.
void LayOutLine(QTextLayout& layout) {
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

}  // namespace

// The box takes a paste whole, however long: QLineEdit's own limit of 32,767 would cut
// it silently and the engine would answer for a statement the user never wrote. The
// engine itself answers "Overflow" for a line over 32,767 characters.
ExpressionBox::ExpressionBox(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(std::numeric_limits<int>::max());
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    // A text set from outside starts a new edit history.
    if (!ownChange_ && !isUndoAvailable()) {
      beforeLongInsert_.reset();
    }
    FitEchoToLength(text.size());
  });
}

void ExpressionBox::FitEchoToLength(qsizetype length) {
  const EchoMode wanted = length > kLongText ? QLineEdit::NoEcho : QLineEdit::Normal;
  if (echoMode() != wanted) {
    setEchoMode(wanted);
  }
}

// A paste that leaves the text short is QLineEdit's own, with its undo steps.
void ExpressionBox::PasteWhole(QClipboard::Mode mode) {
  const QString pasted = QApplication::clipboard()->text(mode);
  if (mode == QClipboard::Clipboard &&
      text().size() - selectedText().size() + pasted.size() <= kLongText) {
    paste();
    return;
  }
  InsertWhole(pasted);
}

// QLineEdit records an insertion one character at a time for its undo: a megabyte
// takes a tenth of a second and tens of megabytes of history. A long text is set
// instead, and undo takes back the whole insertion once the later edits are undone; the
// edits before it can no longer be undone.
void ExpressionBox::InsertWhole(const QString& inserted) {
  if (inserted.isEmpty()) {
    return;
  }
  const QString before = text();
  const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
  const qsizetype replaced = selectedText().size();
  const qsizetype length = before.size() - replaced + inserted.size();
  if (length <= kLongText) {
    insert(inserted);
    return;
  }
  const SavedText saved{before, cursorPosition()};
  ownChange_ = true;
  FitEchoToLength(length);
  setText(before.left(start) + inserted + before.mid(start + replaced));
  setCursorPosition(static_cast<int>(start + inserted.size()));
  ownChange_ = false;
  beforeLongInsert_ = saved;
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
  if (event->matches(QKeySequence::Paste)) {
    PasteWhole(QClipboard::Clipboard);
    return;
  }
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    UndoOrRedo(event->matches(QKeySequence::Undo));
    return;
  }
  if (IsLong() && HandleLongTextKey(*event)) {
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

// The keys whose QLineEdit handling needs the laid-out text: without an echo it would
// not move the caret and would copy nothing.
bool ExpressionBox::HandleLongTextKey(const QKeyEvent& event) {
  const QString all = text();
  const qsizetype caret = cursorPosition();
  const bool selected = hasSelectedText();
  const auto removeOr = [this, selected](qsizetype to) { selected ? del() : RemoveTo(to); };
  const std::pair<QKeySequence::StandardKey, std::function<void()>> keys[] = {
      {QKeySequence::MoveToNextChar, [&] { MoveCaret(caret + 1, false); }},
      {QKeySequence::MoveToPreviousChar, [&] { MoveCaret(caret - 1, false); }},
      {QKeySequence::SelectNextChar, [&] { MoveCaret(caret + 1, true); }},
      {QKeySequence::SelectPreviousChar, [&] { MoveCaret(caret - 1, true); }},
      {QKeySequence::MoveToNextWord, [&] { MoveCaret(NextWordStart(all, caret), false); }},
      {QKeySequence::MoveToPreviousWord, [&] { MoveCaret(PreviousWordStart(all, caret), false); }},
      {QKeySequence::SelectNextWord, [&] { MoveCaret(NextWordStart(all, caret), true); }},
      {QKeySequence::SelectPreviousWord, [&] { MoveCaret(PreviousWordStart(all, caret), true); }},
      {QKeySequence::Delete, [&] { removeOr(caret + 1); }},
      {QKeySequence::DeleteEndOfWord, [&] { removeOr(NextWordStart(all, caret)); }},
      {QKeySequence::DeleteStartOfWord, [&] { removeOr(PreviousWordStart(all, caret)); }},
      {QKeySequence::Copy, [this] { CopySelection(QClipboard::Clipboard); }},
      {QKeySequence::Cut,
       [this] {
         CopySelection(QClipboard::Clipboard);
         del();
       }},
  };
  for (const auto& [key, run] : keys) {
    if (event.matches(key)) {
      run();
      return true;
    }
  }
  return false;
}

// The other end of the selection, or the caret when nothing is selected.
qsizetype ExpressionBox::Anchor() const {
  if (!hasSelectedText()) {
    return cursorPosition();
  }
  return cursorPosition() == selectionStart() ? selectionEnd() : selectionStart();
}

void ExpressionBox::MoveCaret(qsizetype position, bool keepAnchor) {
  const qsizetype to = std::clamp<qsizetype>(position, 0, text().size());
  if (keepAnchor) {
    const qsizetype anchor = Anchor();
    setSelection(static_cast<int>(anchor), static_cast<int>(to - anchor));
  } else {
    setCursorPosition(static_cast<int>(to));
  }
}

// Removes the text between the caret and `position` as one step of the undo history.
void ExpressionBox::RemoveTo(qsizetype position) {
  const qsizetype caret = cursorPosition();
  const qsizetype to = std::clamp<qsizetype>(position, 0, text().size());
  if (to != caret) {
    setSelection(static_cast<int>(caret), static_cast<int>(to - caret));
    del();
  }
}

void ExpressionBox::CopySelection(QClipboard::Mode mode) const {
  if (hasSelectedText()) {
    QApplication::clipboard()->setText(selectedText(), mode);
  }
}

// Without an echo QLineEdit's undo only clears the line: the step is taken with the echo
// on, which lays the text out once.
void ExpressionBox::UndoOrRedo(bool undo) {
  ownChange_ = true;
  if (undo ? isUndoAvailable() : isRedoAvailable()) {
    setEchoMode(QLineEdit::Normal);
    undo ? this->undo() : redo();
    FitEchoToLength(text().size());
  } else if (undo && beforeLongInsert_) {
    FitEchoToLength(beforeLongInsert_->text.size());
    setText(beforeLongInsert_->text);
    setCursorPosition(static_cast<int>(beforeLongInsert_->caret));
    beforeLongInsert_.reset();
  }
  ownChange_ = false;
}

QRect ExpressionBox::TextArea() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  return contents.marginsRemoved(textMargins())
      .adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

// The characters from firstShown_ on that fit in the area, with some to spare.
QString ExpressionBox::ShownText(int areaWidth) const {
  const int narrowest = std::max(1, fontMetrics().averageCharWidth() / 2);
  return text().mid(firstShown_, areaWidth / narrowest + 2);
}

// Scrolls as QLineEdit does: the caret stays where it is while it is in view, and goes
// to the nearer edge when it leaves it.
void ExpressionBox::KeepCaretInView(int areaWidth) {
  const QString all = text();
  const qsizetype caret = cursorPosition();
  firstShown_ = std::min(firstShown_, caret);
  const QFontMetricsF metrics(font());
  const qreal room = areaWidth - style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
  qreal x = 0;
  for (qsizetype i = firstShown_; i < caret && x <= room; ++i) {
    x += metrics.horizontalAdvance(all[i]);
  }
  if (x <= room) {
    return;
  }
  qsizetype first = caret;
  for (qreal width = 0; first > 0; --first) {
    width += metrics.horizontalAdvance(all[first - 1]);
    if (width > room) {
      break;
    }
  }
  firstShown_ = first;
}

qsizetype ExpressionBox::PositionAt(int x) const {
  const QRect area = TextArea();
  QTextLayout layout(ShownText(area.width()), font());
  LayOutLine(layout);
  return firstShown_ + layout.lineAt(0).xToCursor(x - area.left());
}

// The standard menu's Paste, Undo and Redo go through this box's insertion and undo;
// for a long text, Copy and Cut too, which QLineEdit's items lack without an echo.
void ExpressionBox::RouteStandardItems(QMenu& menu) {
  const bool selected = hasSelectedText();
  const std::tuple<const char*, bool, std::function<void()>> routes[] = {
      {"edit-paste", !QApplication::clipboard()->text().isEmpty(),
       [this] { PasteWhole(QClipboard::Clipboard); }},
      {"edit-copy", selected, [this] { CopySelection(QClipboard::Clipboard); }},
      {"edit-cut", selected,
       [this] {
         CopySelection(QClipboard::Clipboard);
         del();
       }},
      {"edit-undo", isUndoAvailable() || beforeLongInsert_.has_value(),
       [this] { UndoOrRedo(true); }},
      {"edit-redo", isRedoAvailable(), [this] { UndoOrRedo(false); }},
  };
  for (QAction* item : menu.actions()) {
    for (const auto& [name, enabled, run] : routes) {
      const bool clipboard =
          std::string_view(name) == "edit-copy" || std::string_view(name) == "edit-cut";
      if (item->objectName() != QLatin1String(name) || (clipboard && !IsLong())) {
        continue;
      }
      item->disconnect(SIGNAL(triggered(bool)));
      connect(item, &QAction::triggered, this, run);
      item->setEnabled(enabled);
    }
  }
}

void ExpressionBox::paintEvent(QPaintEvent* event) {
  if (!IsLong()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  const QRect area = TextArea();
  KeepCaretInView(area.width());
  const QString shown = ShownText(area.width());
  QTextLayout layout(shown, font());
  LayOutLine(layout);
  QList<QTextLayout::FormatRange> selection;
  if (hasSelectedText()) {
    const qsizetype start = std::max<qsizetype>(selectionStart() - firstShown_, 0);
    const qsizetype end = std::min<qsizetype>(selectionEnd() - firstShown_, shown.size());
    if (end > start) {
      QTextLayout::FormatRange range;
      range.start = static_cast<int>(start);
      range.length = static_cast<int>(end - start);
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selection.append(range);
    }
  }
  const QTextLine line = layout.lineAt(0);
  const QPointF origin(area.left(), area.top() + (area.height() - line.height()) / 2);
  painter.setClipRect(area);
  painter.setPen(palette().color(QPalette::Text));
  layout.draw(&painter, origin, selection);
  if (hasFocus()) {
    layout.drawCursor(&painter, origin, static_cast<int>(cursorPosition() - firstShown_),
                      style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
  }
}

void ExpressionBox::mousePressEvent(QMouseEvent* event) {
  if (!IsLong() || event->button() != Qt::LeftButton) {
    IsLong() ? event->accept() : QLineEdit::mousePressEvent(event);
    return;
  }
  MoveCaret(PositionAt(event->position().toPoint().x()),
            event->modifiers().testFlag(Qt::ShiftModifier));
  anchor_ = Anchor();
}

void ExpressionBox::mouseMoveEvent(QMouseEvent* event) {
  if (!IsLong()) {
    QLineEdit::mouseMoveEvent(event);
    return;
  }
  if (event->buttons().testFlag(Qt::LeftButton) && anchor_ >= 0) {
    const qsizetype at = PositionAt(event->position().toPoint().x());
    setSelection(static_cast<int>(anchor_), static_cast<int>(at - anchor_));
  }
}

// As in QLineEdit: a selection made with the mouse becomes the X11 selection, and the
// middle button pastes it.
void ExpressionBox::mouseReleaseEvent(QMouseEvent* event) {
  if (!IsLong()) {
    QLineEdit::mouseReleaseEvent(event);
    return;
  }
  anchor_ = -1;
  if (!QApplication::clipboard()->supportsSelection()) {
    return;
  }
  if (event->button() == Qt::LeftButton) {
    CopySelection(QClipboard::Selection);
  } else if (event->button() == Qt::MiddleButton) {
    MoveCaret(PositionAt(event->position().toPoint().x()), false);
    PasteWhole(QClipboard::Selection);
  }
}

void ExpressionBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!IsLong()) {
    QLineEdit::mouseDoubleClickEvent(event);
    return;
  }
  const QString all = text();
  const qsizetype at = PositionAt(event->position().toPoint().x());
  qsizetype start = at;
  qsizetype end = at;
  while (start > 0 && IsWordChar(all[start - 1])) {
    --start;
  }
  while (end < all.size() && IsWordChar(all[end])) {
    ++end;
  }
  end = std::min(std::max(end, at + 1), all.size());
  setSelection(static_cast<int>(start), static_cast<int>(end - start));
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
  RouteStandardItems(*menu);
  const QString statement = StatementFromProgramLine(QApplication::clipboard()->text());
  QAction* paste = new QAction(QStringLiteral("Paste Program Line"), menu);
  paste->setObjectName(QStringLiteral("mnuPasteProgramLine"));
  paste->setEnabled(!statement.isEmpty());
  connect(paste, &QAction::triggered, this, [this, statement] { InsertWhole(statement); });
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
