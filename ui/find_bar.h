// Find and Replace under the program's text: the matches of what is sought marked in the
// editor, Enter for the next, Shift+Enter for the one before, Escape to close.
#pragma once

#include <QList>
#include <QPointer>
#include <QTextCursor>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quelvar {

class ProgramEditor;

class FindBar : public QWidget {
  Q_OBJECT

 public:
  // The most matches marked at once: beyond it the count says so, and Next still finds
  // each.
  static constexpr int kMaxMarked = 2000;

  explicit FindBar(QWidget* parent = nullptr);

  // The editor searched; the marks move with it.
  void SetEditor(ProgramEditor* editor);
  // Shows the bar with the search field in hand (Ctrl+F) or the replace row too (Ctrl+H),
  // the editor's selection as the text sought.
  void Open(bool replace);
  void Close();
  // The next match after the cursor (wrapping at the end), or the one before it.
  bool FindNext(bool backward = false);
  // Replaces the match selected, then finds the next; a read-only text stays as it is.
  void ReplaceOne();
  // Every match, as one step of Undo; how many.
  int ReplaceAll();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextDocument::FindFlags Flags(bool backward) const;
  bool SelectionMatches() const;
  void MarkMatches();
  void UpdateReplaceRow();

  QPointer<ProgramEditor> editor_;
  QLineEdit* find_;
  QLineEdit* replace_;
  QCheckBox* matchCase_;
  QLabel* count_;
  QWidget* replaceRow_;
  QPushButton* replaceOne_;
  QPushButton* replaceAll_;
};

}  // namespace quelvar
