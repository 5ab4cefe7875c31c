// A file a run reads besides the main program (a library macro, a second file), in a tab
// of the program window: read-only until the user asks to edit it, saved by the same
// rules as the main program's file.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/program_document.h"

class QLabel;
class QPushButton;

namespace quelvar {

class ProgramEditor;

class CalledFilePage : public QWidget {
  Q_OBJECT

 public:
  CalledFilePage(const QString& path, QWidget* parent);

  const QString& Path() const { return document_.Path(); }
  ProgramDocument& Document() { return document_; }
  ProgramEditor* Editor() const { return editor_; }
  // Reads the file into the editor, read-only; the reason in `error` when it cannot.
  bool Load(QString& error);
  // The Edit button: the text may be changed from now on.
  void AllowEditing();
  bool Modified() const;

 signals:
  void EditingAllowed();

 private:
  ProgramDocument document_;
  ProgramEditor* editor_;
  QLabel* note_;
  QPushButton* edit_;
};

}  // namespace quelvar
