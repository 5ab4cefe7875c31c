#include "ui/called_file.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/program_editor.h"

namespace quelvar {

CalledFilePage::CalledFilePage(const QString& path, QWidget* parent)
    : QWidget(parent),
      document_(path),
      editor_(new ProgramEditor(this)),
      note_(new QLabel(this)),
      edit_(new QPushButton(QStringLiteral("&Edit"), this)) {
  setObjectName(QStringLiteral("pageCalledFile"));
  editor_->setObjectName(QStringLiteral("txtCalledProgram"));
  editor_->setAccessibleName(QStringLiteral("Program text of %1").arg(path));
  editor_->setReadOnly(true);
  // The caret still moves with the keys: F9 and Run to Cursor need a line.
  editor_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  note_->setObjectName(QStringLiteral("lblCalledFile"));
  note_->setText(QStringLiteral("Read-only: a program the run calls. %1").arg(path));
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  edit_->setObjectName(QStringLiteral("btnEditFile"));
  edit_->setToolTip(QStringLiteral("Edit this file; Save writes it as the main program's"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(note_, 1);
  bar->addWidget(edit_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bar);
  layout->addWidget(editor_);
  connect(edit_, &QPushButton::clicked, this, [this] { AllowEditing(); });
}

bool CalledFilePage::Load(QString& error) {
  const std::optional<QString> text = document_.Load(error);
  if (!text) {
    return false;
  }
  editor_->ShowText(*text, !document_.IsReadOnly());
  editor_->document()->setModified(false);
  edit_->setEnabled(!document_.IsReadOnly());
  return true;
}

void CalledFilePage::AllowEditing() {
  if (!document_.IsLoaded() || document_.IsReadOnly() || editor_->IsFilling()) {
    return;
  }
  editor_->setReadOnly(false);
  edit_->hide();
  note_->setText(document_.Path());
  editor_->setFocus();
  emit EditingAllowed();
}

bool CalledFilePage::Modified() const {
  return document_.IsLoaded() && editor_->document()->isModified();
}

}  // namespace quelvar
