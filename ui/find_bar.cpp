#include "ui/find_bar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include "ui/program_editor.h"

namespace quelvar {
namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption,
                       const QString& tip) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(tip);
  button->setAutoDefault(false);
  return button;
}

bool IsEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

FindBar::FindBar(QWidget* parent)
    : QWidget(parent),
      find_(new QLineEdit(this)),
      replace_(new QLineEdit(this)),
      matchCase_(new QCheckBox(QStringLiteral("Match &case"), this)),
      count_(new QLabel(this)),
      replaceRow_(new QWidget(this)) {
  setObjectName(QStringLiteral("barFind"));
  find_->setObjectName(QStringLiteral("txtFind"));
  find_->setAccessibleName(QStringLiteral("Find"));
  replace_->setObjectName(QStringLiteral("txtReplace"));
  replace_->setAccessibleName(QStringLiteral("Replace with"));
  matchCase_->setObjectName(QStringLiteral("chkMatchCase"));
  count_->setObjectName(QStringLiteral("lblMatches"));
  auto* previous = NewButton(this, "btnFindPrevious", QStringLiteral("Previous"),
                             QStringLiteral("The match before (Shift+Enter, Shift+F3)"));
  auto* next = NewButton(this, "btnFindNext", QStringLiteral("Next"),
                         QStringLiteral("The next match (Enter, F3)"));
  auto* close = NewButton(this, "btnCloseFind", QStringLiteral("Close"),
                          QStringLiteral("Close the search (Escape)"));
  replaceOne_ = NewButton(replaceRow_, "btnReplace", QStringLiteral("&Replace"),
                          QStringLiteral("Replace the match selected and find the next"));
  replaceAll_ = NewButton(replaceRow_, "btnReplaceAll", QStringLiteral("Replace &All"),
                          QStringLiteral("Replace every match, undone by one Undo"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  auto* findLabel = new QLabel(QStringLiteral("&Find:"), this);
  findLabel->setBuddy(find_);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(find_, 0, 1);
  grid->addWidget(matchCase_, 0, 2);
  grid->addWidget(previous, 0, 3);
  grid->addWidget(next, 0, 4);
  grid->addWidget(count_, 0, 5);
  grid->addWidget(close, 0, 6);
  auto* row = new QHBoxLayout(replaceRow_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* replaceLabel = new QLabel(QStringLiteral("Replace &with:"), replaceRow_);
  replaceLabel->setBuddy(replace_);
  row->addWidget(replaceLabel);
  row->addWidget(replace_, 1);
  row->addWidget(replaceOne_);
  row->addWidget(replaceAll_);
  grid->addWidget(replaceRow_, 1, 0, 1, 7);
  setTabOrder(find_, matchCase_);
  setTabOrder(matchCase_, previous);
  setTabOrder(previous, next);
  setTabOrder(next, replace_);
  setTabOrder(replace_, replaceOne_);
  setTabOrder(replaceOne_, replaceAll_);

  connect(find_, &QLineEdit::textChanged, this, [this] { MarkMatches(); });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { MarkMatches(); });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(true); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(close, &QPushButton::clicked, this, [this] { Close(); });
  connect(replaceOne_, &QPushButton::clicked, this, [this] { ReplaceOne(); });
  connect(replaceAll_, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  hide();
}

void FindBar::SetEditor(ProgramEditor* editor) {
  if (editor_ == editor) {
    return;
  }
  if (editor_) {
    editor_->SetMatches({});
    disconnect(editor_, nullptr, this, nullptr);
  }
  editor_ = editor;
  if (editor_) {
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
      if (isVisible()) {
        MarkMatches();
      }
    });
  }
  UpdateReplaceRow();
  if (isVisible()) {
    MarkMatches();
  }
}

void FindBar::Open(bool replace) {
  if (editor_ && editor_->textCursor().hasSelection()) {
    const QString selected = editor_->textCursor().selectedText();
    if (!selected.contains(QChar::ParagraphSeparator)) {
      find_->setText(selected);
    }
  }
  replaceRow_->setVisible(replace);
  UpdateReplaceRow();
  show();
  MarkMatches();
  find_->setFocus();
  find_->selectAll();
}

void FindBar::Close() {
  hide();
  if (editor_) {
    editor_->SetMatches({});
    editor_->setFocus();
  }
}

QTextDocument::FindFlags FindBar::Flags(bool backward) const {
  QTextDocument::FindFlags flags;
  if (matchCase_->isChecked()) {
    flags |= QTextDocument::FindCaseSensitively;
  }
  if (backward) {
    flags |= QTextDocument::FindBackward;
  }
  return flags;
}

// From the cursor on, then round from the other end of the text.
bool FindBar::FindNext(bool backward) {
  if (!editor_ || find_->text().isEmpty()) {
    return false;
  }
  QTextDocument* document = editor_->document();
  QTextCursor found = document->find(find_->text(), editor_->textCursor(), Flags(backward));
  if (found.isNull()) {
    QTextCursor from(document);
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    found = document->find(find_->text(), from, Flags(backward));
  }
  if (found.isNull()) {
    count_->setText(QStringLiteral("Not found"));
    return false;
  }
  editor_->setTextCursor(found);
  editor_->centerCursor();
  return true;
}

bool FindBar::SelectionMatches() const {
  const Qt::CaseSensitivity sensitivity =
      matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  return editor_ && !find_->text().isEmpty() &&
         editor_->textCursor().selectedText().compare(find_->text(), sensitivity) == 0;
}

void FindBar::ReplaceOne() {
  if (!editor_ || editor_->isReadOnly()) {
    return;
  }
  if (SelectionMatches()) {
    editor_->textCursor().insertText(replace_->text());
  }
  FindNext();
}

int FindBar::ReplaceAll() {
  if (!editor_ || editor_->isReadOnly() || find_->text().isEmpty()) {
    return 0;
  }
  QTextDocument* document = editor_->document();
  QTextCursor edit(document);
  edit.beginEditBlock();
  int replaced = 0;
  for (QTextCursor found = document->find(find_->text(), 0, Flags(false)); !found.isNull();
       found = document->find(find_->text(), found, Flags(false))) {
    found.insertText(replace_->text());
    ++replaced;
  }
  edit.endEditBlock();
  count_->setText(QStringLiteral("%L1 replaced").arg(replaced));
  return replaced;
}

void FindBar::MarkMatches() {
  if (!editor_) {
    return;
  }
  QList<QTextCursor> matches;
  const QString sought = find_->text();
  bool more = false;
  if (!sought.isEmpty()) {
    QTextDocument* document = editor_->document();
    for (QTextCursor found = document->find(sought, 0, Flags(false)); !found.isNull();
         found = document->find(sought, found, Flags(false))) {
      if (matches.size() == kMaxMarked) {
        more = true;
        break;
      }
      matches.append(found);
    }
  }
  editor_->SetMatches(matches);
  if (sought.isEmpty()) {
    count_->clear();
  } else if (more) {
    count_->setText(QStringLiteral("over %L1 matches").arg(kMaxMarked));
  } else {
    count_->setText(matches.isEmpty() ? QStringLiteral("Not found")
                                      : QStringLiteral("%L1 matches").arg(matches.size()));
  }
}

void FindBar::UpdateReplaceRow() {
  const bool editable = editor_ && !editor_->isReadOnly();
  replaceOne_->setEnabled(editable);
  replaceAll_->setEnabled(editable);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close();
  } else if (IsEnter(event) && replace_->hasFocus()) {
    ReplaceOne();
  } else if (IsEnter(event)) {
    FindNext(event->modifiers().testFlag(Qt::ShiftModifier));
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace quelvar
