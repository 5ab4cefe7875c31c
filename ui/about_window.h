// frmAbout: the program's title, version and a short description.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace quelvar {

// Modal; OK, Enter and Esc close it. Its texts are black; on a dark palette the
// window is drawn light so that they read.
class AboutWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* owner);

 private:
  void PlaceControls(QFrame* rule);

  QLabel* lblTitle_;
  QLabel* lblDescription_;
  QPushButton* cmdOK_;
};

}  // namespace quelvar
