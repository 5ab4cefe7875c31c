// The program text as a programmer edits it: line numbers and breakpoints in a gutter,
// the block about to run, an alarm's line, a line a view points at and the matches of a
// search marked; addresses, the control's macro words, variables and comments coloured,
// and the text after the closing "%" (which a run never reads) greyed.
#pragma once

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QVector>

namespace quelvar {

class NcHighlighter : public QSyntaxHighlighter {
 public:
  // Each line's state: whether the program's text has begun, or has ended at a "%".
  enum TapeState { kBeforeText = 0, kInText = 1, kAfterEnd = 2 };

  explicit NcHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  struct Rule {
    QRegularExpression pattern;
    QTextCharFormat format;
  };
  QVector<Rule> rules_;
};

class ProgramEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ProgramEditor(QWidget* parent = nullptr);

  // Shows a program's text (lines ended by LF), which nobody has edited yet. A large one
  // goes in by pieces of whole lines with the event loop turning between them, so the
  // window answers while it fills: TextLoading tells how far it has got, TextShown that
  // all of it is there (at once for a small text). Without `colour` the words are left
  // plain, which halves the time a large text takes.
  void ShowText(const QString& text, bool colour);
  bool IsFilling() const { return !pending_.isEmpty(); }
  // The text as it stands, lines ended by LF, every character as typed (a no-break space
  // stays one).
  QString Text() const;

  // Lines are 1-based, as the run reports them.
  void ToggleBreakpoint(int line);
  void SetBreakpoints(const QSet<int>& lines);
  const QSet<int>& Breakpoints() const { return breakpoints_; }
  // The block about to run (0: none), shown and scrolled to.
  void SetCurrentLine(int line);
  // An alarm at its line with its text (line 0: none).
  void SetAlarm(int line, const QString& text);
  // Puts the cursor on a line and shows it; the focus stays where it is, so a click in a
  // view that shows a line leaves the keys (Ctrl+C) to that view.
  void ShowLine(int line);
  // The line a view points at (a move, an NC block, a warning) marked until the next.
  void MarkShownLine(int line);
  int ShownLine() const { return shownLine_; }
  int CurrentLine() const { return currentLine_; }
  int CursorLine() const { return textCursor().blockNumber() + 1; }
  // The matches of a search, marked; an empty list clears them.
  void SetMatches(const QList<QTextCursor>& matches);
  // The line of the "%" that ends the program's text (0: none): the run reads nothing
  // after it.
  int TapeEndLine() const;

  int GutterWidth() const;
  void PaintGutter(QPaintEvent* event);
  void GutterClicked(int y);
  QString GutterTip(int y) const;

 signals:
  void BreakpointToggled(int line, bool on);
  void TextLoading(int percent);
  void TextShown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateGutterWidth();
  void UpdateGutter(const QRect& rect, int dy);
  void UpdateMarks();
  void FillStep();

  QWidget* gutter_;
  NcHighlighter* highlighter_;
  QString pending_;  // the part of a text being shown that is not in yet
  qsizetype pendingTotal_ = 0;
  QSet<int> breakpoints_;
  int currentLine_ = 0;
  int alarmLine_ = 0;
  int shownLine_ = 0;
  QString alarmText_;
  QList<QTextCursor> matches_;
};

}  // namespace quelvar
