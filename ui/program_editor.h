// The program text as a programmer edits it: line numbers and breakpoints in a gutter,
// the block about to run and an alarm's line marked, addresses, macro words, variables
// and comments coloured.
#pragma once

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QVector>

namespace quelvar {

class NcHighlighter : public QSyntaxHighlighter {
 public:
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

  // Lines are 1-based, as the run reports them.
  void ToggleBreakpoint(int line);
  const QSet<int>& Breakpoints() const { return breakpoints_; }
  // The block about to run (0: none), shown and scrolled to.
  void SetCurrentLine(int line);
  // An alarm at its line with its text (line 0: none).
  void SetAlarm(int line, const QString& text);
  // Puts the cursor on a line and shows it; the focus stays where it is, so a click in a
  // view that shows a line leaves the keys (Ctrl+C) to that view.
  void ShowLine(int line);
  int CursorLine() const { return textCursor().blockNumber() + 1; }

  int GutterWidth() const;
  void PaintGutter(QPaintEvent* event);
  void GutterClicked(int y);

 signals:
  void BreakpointToggled(int line, bool on);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateGutterWidth();
  void UpdateGutter(const QRect& rect, int dy);
  void UpdateMarks();

  QWidget* gutter_;
  QSet<int> breakpoints_;
  int currentLine_ = 0;
  int alarmLine_ = 0;
  QString alarmText_;
};

}  // namespace quelvar
