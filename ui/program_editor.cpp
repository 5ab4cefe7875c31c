#include "ui/program_editor.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>

namespace quelvar {
namespace {

// Rules in order: a later one paints over an earlier, so comments come last.
struct HighlightRow {
  const char* pattern;
  QColor colour;
  bool bold;
};
// Only the control's words are coloured: a letter after a letter is part of a word, so
// the calculator's short forms (SQR, RND, ATN) stay plain rather than end in an address.
const HighlightRow kHighlightRows[] = {
    {R"((?<![A-Z])[A-Z](?=[-+.\d\[#]))", QColor(0x1F, 0x4E, 0x9A), true},  // an address
    // Between letters only: "DO1", "END1" and "#1LT#2" hold their words too.
    {R"((?<![A-Z])(IF|GOTO|WHILE|DO|END|THEN|EQ|NE|GT|GE|LT|LE|AND|OR|XOR|MOD|POPEN|PCLOS|)"
     R"(DPRNT|BPRNT|SIN|COS|TAN|ASIN|ACOS|ATAN|SQRT|ABS|BIN|BCD|ROUND|FIX|FUP|LN|EXP)(?![A-Z]))",
     QColor(0x8B, 0x1A, 0x8B), true},
    {R"(#\d+|#(?=\[))", QColor(0x0A, 0x7A, 0x2F), false},     // a variable
    {R"(\([^)]*\)?|;.*$)", QColor(0x80, 0x80, 0x80), false},  // a comment
};

constexpr int kGutterMargin = 4;
// A piece of a large text takes some 60 ms to go into the editor: the window answers
// between two.
constexpr qsizetype kFillPiece = qsizetype{128} << 10;
const QColor kBreakpointColour(0xC0, 0x20, 0x20);
const QColor kCurrentLineColour(0xFF, 0xF2, 0x9E);
const QColor kAlarmLineColour(0xF8, 0xC8, 0xC8);
const QColor kShownLineColour(0xD6, 0xE6, 0xFA);
const QColor kMatchColour(0xFF, 0xC8, 0x60);
const QColor kAfterEndColour(0xA8, 0xA8, 0xA8);
const QString kAfterEndNote = QStringLiteral("The run reads nothing after this %");

// What a line holds once its comments and blanks are gone: "%" alone ends the text.
QString Bare(const QString& line) {
  static const QRegularExpression comment(QStringLiteral(R"(\([^)]*\)?|\s)"));
  return QString(line).remove(comment);
}

class Gutter : public QWidget {
 public:
  explicit Gutter(ProgramEditor* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("programGutter"));
  }
  QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(event);
      QToolTip::showText(help->globalPos(), editor_->GutterTip(help->pos().y()), this);
      return true;
    }
    return QWidget::event(event);
  }
  void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }
  void mousePressEvent(QMouseEvent* event) override {
    editor_->GutterClicked(static_cast<int>(event->position().y()));
  }

 private:
  ProgramEditor* editor_;
};

// The "%" line where the program's text ends: the first line after which nothing runs.
bool IsTapeEnd(const QTextBlock& block) {
  return block.userState() == NcHighlighter::kAfterEnd &&
         block.previous().userState() != NcHighlighter::kAfterEnd;
}

}  // namespace

NcHighlighter::NcHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  for (const HighlightRow& row : kHighlightRows) {
    QTextCharFormat format;
    format.setForeground(row.colour);
    if (row.bold) {
      format.setFontWeight(QFont::Bold);
    }
    rules_.append({QRegularExpression(QString::fromLatin1(row.pattern),
                                      QRegularExpression::CaseInsensitiveOption),
                   format});
  }
}

// A "%" before the program's text starts it; one after ends it, and a run reads no more.
void NcHighlighter::highlightBlock(const QString& text) {
  const int before = std::max(previousBlockState(), static_cast<int>(kBeforeText));
  if (before == kAfterEnd) {
    setCurrentBlockState(kAfterEnd);
    QTextCharFormat grey;
    grey.setForeground(kAfterEndColour);
    setFormat(0, static_cast<int>(text.size()), grey);
    return;
  }
  const QString bare = Bare(text);
  if (bare == u'%') {
    setCurrentBlockState(before == kInText ? kAfterEnd : before);
    return;
  }
  setCurrentBlockState(bare.isEmpty() ? before : kInText);
  for (const Rule& rule : rules_) {
    for (auto match = rule.pattern.globalMatch(text); match.hasNext();) {
      const QRegularExpressionMatch found = match.next();
      setFormat(static_cast<int>(found.capturedStart()), static_cast<int>(found.capturedLength()),
                rule.format);
    }
  }
}

ProgramEditor::ProgramEditor(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new Gutter(this)), highlighter_(new NcHighlighter(nullptr)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  setFont(fixed);
  highlighter_->setParent(this);
  highlighter_->setDocument(document());
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &ProgramEditor::UpdateGutter);
  UpdateGutterWidth();
}

void ProgramEditor::ShowText(const QString& text, bool colour) {
  // Set again, the highlighter would colour the text anew a moment later and report it as
  // a change of the text.
  if (QTextDocument* coloured = colour ? document() : nullptr;
      highlighter_->document() != coloured) {
    highlighter_->setDocument(coloured);
  }
  pending_.clear();
  if (text.size() <= kFillPiece) {
    setPlainText(text);
    emit TextShown();
    return;
  }
  document()->setUndoRedoEnabled(false);  // the load is no edit to undo
  clear();
  pending_ = text;
  pendingTotal_ = text.size();
  QTimer::singleShot(0, this, [this] { FillStep(); });
}

void ProgramEditor::FillStep() {
  if (pending_.isEmpty()) {
    return;  // replaced by a text shown since
  }
  const qsizetype lineEnd = pending_.indexOf(u'\n', std::min(kFillPiece, pending_.size() - 1));
  const qsizetype piece = lineEnd < 0 ? pending_.size() : lineEnd + 1;
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(pending_.left(piece));
  pending_.remove(0, piece);
  if (!pending_.isEmpty()) {
    emit TextLoading(static_cast<int>(100 - pending_.size() * 100 / pendingTotal_));
    QTimer::singleShot(0, this, [this] { FillStep(); });
    return;
  }
  pending_.squeeze();
  document()->setUndoRedoEnabled(true);
  moveCursor(QTextCursor::Start);
  emit TextShown();
}

QString ProgramEditor::Text() const {
  // toPlainText() would make a no-break space a plain one.
  return document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

int ProgramEditor::GutterWidth() const {
  const int digits = static_cast<int>(QString::number(std::max(1, blockCount())).size());
  const int mark = fontMetrics().height();
  return mark + kGutterMargin * 2 + fontMetrics().horizontalAdvance(u'9') * std::max(3, digits);
}

void ProgramEditor::UpdateGutterWidth() {
  setViewportMargins(GutterWidth(), 0, 0, 0);
}

void ProgramEditor::UpdateGutter(const QRect& rect, int dy) {
  if (dy != 0) {
    gutter_->scroll(0, dy);
  } else {
    gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  }
}

void ProgramEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  gutter_->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
}

void ProgramEditor::PaintGutter(QPaintEvent* event) {
  QPainter painter(gutter_);
  painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
  const int mark = fontMetrics().height();
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    const int line = block.blockNumber() + 1;
    if (block.isVisible() && top + height >= event->rect().top()) {
      if (breakpoints_.contains(line)) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(kBreakpointColour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(kGutterMargin, top + 2, mark - 4, mark - 4));
      }
      if (IsTapeEnd(block)) {
        painter.setPen(kAfterEndColour);
        painter.drawText(QRect(kGutterMargin, top, mark, height), Qt::AlignCenter,
                         QStringLiteral("\u2193"));
      }
      if (line == currentLine_) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(kGutterMargin, top, mark, height), Qt::AlignCenter,
                         QStringLiteral("\u25B6"));
      }
      painter.setPen(block.userState() == NcHighlighter::kAfterEnd
                         ? kAfterEndColour
                         : palette().color(QPalette::PlaceholderText));
      painter.drawText(0, top, gutter_->width() - kGutterMargin, height, Qt::AlignRight,
                       QString::number(line));
    }
    block = block.next();
    top += height;
  }
}

void ProgramEditor::GutterClicked(int y) {
  const QTextCursor cursor = cursorForPosition(QPoint(0, y));
  ToggleBreakpoint(cursor.blockNumber() + 1);
}

QString ProgramEditor::GutterTip(int y) const {
  const QTextBlock block = cursorForPosition(QPoint(0, y)).block();
  if (IsTapeEnd(block)) {
    return kAfterEndNote;
  }
  return breakpoints_.contains(block.blockNumber() + 1) ? QStringLiteral("Breakpoint (F9)")
                                                        : QString();
}

int ProgramEditor::TapeEndLine() const {
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
    if (IsTapeEnd(block)) {
      return block.blockNumber() + 1;
    }
  }
  return 0;
}

void ProgramEditor::SetBreakpoints(const QSet<int>& lines) {
  breakpoints_ = lines;
  gutter_->update();
}

void ProgramEditor::ToggleBreakpoint(int line) {
  const bool on = !breakpoints_.contains(line);
  if (on) {
    breakpoints_.insert(line);
  } else {
    breakpoints_.remove(line);
  }
  gutter_->update();
  emit BreakpointToggled(line, on);
}

void ProgramEditor::SetCurrentLine(int line) {
  currentLine_ = line;
  if (line > 0) {
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    QTextCursor cursor(block);
    setTextCursor(cursor);
    ensureCursorVisible();
  }
  UpdateMarks();
}

void ProgramEditor::SetAlarm(int line, const QString& text) {
  alarmLine_ = line;
  alarmText_ = text;
  UpdateMarks();
}

void ProgramEditor::ShowLine(int line) {
  QTextCursor cursor(document()->findBlockByNumber(std::max(0, line - 1)));
  setTextCursor(cursor);
  centerCursor();
}

void ProgramEditor::MarkShownLine(int line) {
  shownLine_ = line;
  if (line > 0) {
    ShowLine(line);
  }
  UpdateMarks();
}

void ProgramEditor::SetMatches(const QList<QTextCursor>& matches) {
  matches_ = matches;
  UpdateMarks();
}

// The current block and the alarm as whole-line backgrounds; the alarm's text as the
// line's tooltip-like selection (shown in the window's alarm bar too).
void ProgramEditor::UpdateMarks() {
  QList<QTextEdit::ExtraSelection> marks;
  auto markLine = [&](int line, const QColor& colour, const QString& tip) {
    if (line <= 0 || line > blockCount()) {
      return;
    }
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(colour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    if (!tip.isEmpty()) {
      mark.format.setToolTip(tip);
    }
    mark.cursor = QTextCursor(document()->findBlockByNumber(line - 1));
    marks.append(mark);
  };
  markLine(shownLine_, kShownLineColour, {});
  markLine(currentLine_, kCurrentLineColour, {});
  markLine(alarmLine_, kAlarmLineColour, alarmText_);
  for (const QTextCursor& match : matches_) {
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(kMatchColour);
    mark.cursor = match;
    marks.append(mark);
  }
  setExtraSelections(marks);
  gutter_->update();
}

}  // namespace quelvar
