// rtResult: the record of the calculations, two lines each: the statement as typed,
// then "=" and its result; a third with the reads that gave 0, when the user asked for it.
#pragma once

#include <QTextEdit>

namespace quelvar {

// A record, not an editor: the user cannot type into it but can put the caret in it
// and select, and the next pair of lines goes in at the caret, or after the line that
// ends the selection when text is selected, which stays as it was. Tab moves the focus on. A
// double-click on a result line selects the whole result; the context menu copies a result or a
// statement. Results that are messages or failures are drawn in a colour of their own that reads on
// the palette.
class ResultsPane : public QTextEdit {
  Q_OBJECT

 public:
  enum class Outcome { Value, Failure };  // a number or "<empty>"; a message or failure

  explicit ResultsPane(QWidget* parent);

  // Puts the statement and "=" with its result in at the caret, or after the line that
  // ends the selection, and leaves the caret at the end. A warning, when there is one,
  // follows as a third line in brackets, in the colour of messages.
  void AddCalculation(const QString& statement, const QString& result, Outcome outcome,
                      const QString& warning = QString());

  // The colour of messages and failures on the present palette.
  QColor FailureColour() const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Recolour();

  QColor failureColour_;
};

}  // namespace quelvar
