#include "ui/results_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>

#include "engine/eval_expression.h"
#include "ui/contrast.h"

namespace quelvar {
namespace {

// Each line's characters carry what they are, so the marks move with the text when
// a pair goes in above them.
constexpr int kLineKind = QTextFormat::UserProperty;
enum LineKind { kStatement = 1, kResult = 2, kFailure = 3, kWarning = 4 };

// A dark red for light backgrounds and a light one for dark backgrounds, both
// above 4.5:1 against white and black respectively.
const QColor kFailureOnLight(176, 0, 32);
const QColor kFailureOnDark(255, 138, 128);

int KindOf(const QTextBlock& block) {
  const QTextBlock::iterator first = block.begin();
  return first.atEnd() ? 0 : first.fragment().charFormat().intProperty(kLineKind);
}

bool IsResult(const QTextBlock& block) {
  const int kind = KindOf(block);
  return kind == kResult || kind == kFailure;
}

QTextCharFormat LineFormat(int kind, const QColor& colour = QColor()) {
  QTextCharFormat format;
  format.setProperty(kLineKind, kind);
  if (colour.isValid()) {
    format.setForeground(colour);
  }
  return format;
}

// Puts `text` and a line break in at the caret. A line longer than the engine reads is
// shown unwrapped: Qt wraps a run of characters with no break opportunity at a cost
// that grows with the square of its length, minutes for a pasted megabyte.
void InsertLine(QTextCursor& caret, const QString& text, const QTextCharFormat& format) {
  const int start = caret.position();
  caret.insertText(text, format);
  caret.insertText(QStringLiteral("\n"), QTextCharFormat());
  for (QTextBlock line = caret.document()->findBlock(start); line != caret.block();
       line = line.next()) {
    if (line.length() - 1 > EvalExpression::kMaxLineLength) {  // less the line break
      QTextBlockFormat unwrapped = line.blockFormat();
      unwrapped.setNonBreakableLines(true);
      QTextCursor(line).setBlockFormat(unwrapped);
    }
  }
}

// The statement and the result of the pair that `block` belongs to, or of the last
// pair when it belongs to none.
struct Pair {
  QTextBlock statement;
  QTextBlock result;
};

Pair PairAt(const QTextBlock& block) {
  if (IsResult(block)) {
    return {KindOf(block.previous()) == kStatement ? block.previous() : QTextBlock(), block};
  }
  if (KindOf(block) == kStatement && IsResult(block.next())) {
    return {block, block.next()};
  }
  return {};
}

Pair LastPair(const QTextDocument& document) {
  for (QTextBlock block = document.lastBlock(); block.isValid(); block = block.previous()) {
    if (IsResult(block)) {
      return PairAt(block);
    }
  }
  return {};
}

QString ResultText(const QTextBlock& result) {
  return result.text().mid(1);  // less the "="
}

}  // namespace

ResultsPane::ResultsPane(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTabChangesFocus(true);
  // A record is never undone; the undo records would only cost memory per line.
  setUndoRedoEnabled(false);
  failureColour_ = FailureColour();
}

QColor ResultsPane::FailureColour() const {
  const QColor base = palette().color(QPalette::Base);
  return ContrastRatio(kFailureOnLight, base) >= ContrastRatio(kFailureOnDark, base)
             ? kFailureOnLight
             : kFailureOnDark;
}

// A selection is kept: often it is a result the user is about to copy. The pair goes in
// at the start of the line after it, so no line of the record is split.
void ResultsPane::AddCalculation(const QString& statement, const QString& result, Outcome outcome,
                                 const QString& warning) {
  QTextCursor caret = textCursor();
  caret.beginEditBlock();  // lay the text out once, with its final format
  if (caret.hasSelection()) {
    caret.setPosition(caret.selectionEnd());
    if (!caret.atBlockStart() && !caret.movePosition(QTextCursor::NextBlock)) {
      caret.movePosition(QTextCursor::EndOfBlock);
      caret.insertText(QStringLiteral("\n"), QTextCharFormat());
    }
  }
  InsertLine(caret, statement, LineFormat(kStatement));
  InsertLine(
      caret, u'=' + result,
      outcome == Outcome::Failure ? LineFormat(kFailure, failureColour_) : LineFormat(kResult));
  if (!warning.isEmpty()) {
    InsertLine(caret, u'(' + warning + u')', LineFormat(kWarning, failureColour_));
  }
  caret.endEditBlock();
  moveCursor(QTextCursor::End);
}

// The whole result, sign, decimals and exponent or every word of a message, rather
// than the word under the mouse.
void ResultsPane::mouseDoubleClickEvent(QMouseEvent* event) {
  const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
  if (event->button() != Qt::LeftButton || !IsResult(block) || block.length() <= 2) {
    QTextEdit::mouseDoubleClickEvent(event);
    return;
  }
  QTextCursor selection(block);
  selection.setPosition(block.position() + 1);
  selection.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  setTextCursor(selection);
  event->accept();
}

void ResultsPane::contextMenuEvent(QContextMenuEvent* event) {
  Pair pair = PairAt(cursorForPosition(event->pos()).block());
  if (!pair.result.isValid()) {
    pair = LastPair(*document());
  }
  QMenu* menu = createStandardContextMenu(event->pos());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  QAction* copyResult = menu->addAction(QStringLiteral("Copy Result"));
  copyResult->setObjectName(QStringLiteral("mnuCopyResult"));
  copyResult->setEnabled(pair.result.isValid());
  const QString result = pair.result.isValid() ? ResultText(pair.result) : QString();
  connect(copyResult, &QAction::triggered, this,
          [result] { QApplication::clipboard()->setText(result); });
  QAction* copyStatement = menu->addAction(QStringLiteral("Copy Statement"));
  copyStatement->setObjectName(QStringLiteral("mnuCopyStatement"));
  copyStatement->setEnabled(pair.statement.isValid());
  const QString statement = pair.statement.isValid() ? pair.statement.text() : QString();
  connect(copyStatement, &QAction::triggered, this,
          [statement] { QApplication::clipboard()->setText(statement); });
  menu->popup(event->globalPos());
}

void ResultsPane::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && FailureColour() != failureColour_) {
    failureColour_ = FailureColour();
    Recolour();
  }
}

// The failures and warnings already in the record take the colour that reads on the new
// palette.
void ResultsPane::Recolour() {
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (const int kind = KindOf(block); kind == kFailure || kind == kWarning) {
      QTextCursor line(block);
      line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      line.setCharFormat(LineFormat(kind, failureColour_));
    }
  }
}

}  // namespace quelvar
