#include "ui/about_window.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "ui/app_info.h"
#include "ui/contrast.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace quelvar {
namespace {

// The light ground under the black texts where the palette is dark.
const QColor kLightGround(240, 240, 240);

QLabel* NewLabel(QWidget* parent, const char* name, QRect place, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(MakeFont(FontFace::Tahoma, 9));
  label->setStyleSheet(QStringLiteral("color: black;"));
  // A stand-in font with a taller line than Tahoma's grows the label downwards
  // rather than cut off its last line.
  place.setHeight(std::max(place.height(), label->sizeHint().height()));
  label->setGeometry(place);
  return label;
}

// The title, then "  Version 4.0" on a line of its own.
QString AboutTitleText() {
  return AppTitle() + QStringLiteral("\r\n  Version ") + VersionText();
}

// The eight lines of the description.
QString AboutDescriptionText() {
  return QStringList{
      QStringLiteral("Freeware CNC Quelvar"),
      QStringLiteral("Copyright (C) 2026 the Quelvar developers"),
      QString(),
      QStringLiteral("For this and other useful tools, go to:"),
      QStringLiteral("https://quelvar.example.org/"),
      QString(),
      QStringLiteral("To contact us:"),
      QStringLiteral("contact@quelvar.example.org"),
  }
      .join(QStringLiteral("\r\n"));
}

}  // namespace

AboutWindow::AboutWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setFixedSize(TwipsRect(0, 0, 4080, 3210).size());
  setWindowTitle(QStringLiteral("About ") + AppTitle());

  NewLabel(this, "lblTitle", TwipsRect(75, 120, 3915, 480), AboutTitleText());

  auto* line1 = new QFrame(this);
  line1->setObjectName(QStringLiteral("Line1"));
  line1->setFrameShape(QFrame::HLine);
  line1->setFrameShadow(QFrame::Plain);
  line1->setStyleSheet(QStringLiteral("color: black;"));
  line1->setGeometry(TwipsRect(120, 660, 3840, 15));

  NewLabel(this, "lblDescription", TwipsRect(75, 780, 3945, 1890), AboutDescriptionText());

  auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setGeometry(TwipsRect(960, 2760, 2160, 345));
  cmdOK->setFont(MakeFont(FontFace::Tahoma, 8.25));
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  if (ContrastRatio(Qt::black, palette().color(QPalette::Window)) < kMinTextContrast) {
    QPalette light = palette();
    light.setColor(QPalette::Window, kLightGround);
    setPalette(light);
    setAutoFillBackground(true);
  }
}

}  // namespace quelvar
