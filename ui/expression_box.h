// txtExpression: the one-line box where the user types a statement.
#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <optional>

class QMenu;

namespace quelvar {

// Typed characters are upper-cased and "(" ")" become "[" "]" before the box takes
// them; Enter runs the calculation and never reaches the box; Shift+Delete and Escape
// empty it; Up and Down ask for the earlier statements. A key held with Ctrl, Alt or
// Meta types nothing, so Alt+F does not leave an "F" behind while the shortcuts keep
// working. Pasted text goes in unchanged; the context menu's "Paste Program Line" takes
// a part program's line without its label, comments and ";". The selection survives a click on a
// key, so a key replaces what the user had selected.
//
// QLineEdit lays out and draws its whole text at every key, which takes about a second
// for a pasted megabyte. A text longer than kLongText is therefore held with no echo,
// and the box draws, and maps clicks to, only the part of it in view; the keys that
// QLineEdit would handle through its layout (arrows, words, Delete, copy, undo) are
// handled here for such a text. An insertion that makes the text long is one undo step.
class ExpressionBox : public QLineEdit {
  Q_OBJECT

 public:
  enum class Recall { Older, Newer };
  static constexpr int kLongText = 4096;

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
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool IsLong() const { return echoMode() == QLineEdit::NoEcho; }
  // No echo for a long text, the normal one otherwise.
  void FitEchoToLength(qsizetype length);
  // A paste that makes the text long turns the echo off first, so that QLineEdit never
  // lays the long text out.
  void PasteWhole(QClipboard::Mode mode);
  void InsertWhole(const QString& inserted);
  bool HandleLongTextKey(const QKeyEvent& event);
  void MoveCaret(qsizetype position, bool keepAnchor);
  void RemoveTo(qsizetype position);
  void CopySelection(QClipboard::Mode mode) const;
  void UndoOrRedo(bool undo);
  void RouteStandardItems(QMenu& menu);
  // The long text's part in view and the caret's place in it, as last drawn.
  qsizetype Anchor() const;
  QRect TextArea() const;
  QString ShownText(int areaWidth) const;
  qsizetype PositionAt(int x) const;
  void KeepCaretInView(int areaWidth);

  struct SavedText {
    QString text;
    qsizetype caret = 0;
  };

  qsizetype firstShown_ = 0;                   // the long text's first character in view
  qsizetype anchor_ = -1;                      // where a mouse selection of a long text began
  std::optional<SavedText> beforeLongInsert_;  // what undo brings back after a long insertion
  bool ownChange_ = false;  // the text changes by this box's own undo or insertion
};

}  // namespace quelvar
