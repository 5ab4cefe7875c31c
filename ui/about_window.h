// frmAbout: the program's title, version and a short description.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace quelvar {

// Modal; OK, Enter and Esc close it.
class AboutWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* owner);

  QLabel* lblTitle;
  QLabel* lblDescription;
  QPushButton* cmdOK;
};

// The title label's text: the title, then "  Version 4.0" on a line of its own.
QString AboutTitleText();

// The eight lines of the description.
QString AboutDescriptionText();

}  // namespace quelvar
