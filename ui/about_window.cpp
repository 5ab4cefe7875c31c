#include "ui/about_window.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

#include "ui/app_info.h"
#include "ui/contrast.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace quelvar {
namespace {

// The light ground under the black texts where the palette is dark.
const QColor kLightGround(240, 240, 240);

// The designed places, in twips; a font larger than the design's pushes what lies below
// a text down and widens the window, so no text is cut off or covered.
constexpr int kClientWidth = 4080;
constexpr int kClientHeight = 3210;
constexpr int kLabelLeft = 75;
constexpr int kTitleTop = 120;
constexpr int kTitleWidth = 3915;
constexpr int kTitleHeight = 480;
constexpr int kRuleLeft = 120;
constexpr int kRuleTop = 660;
constexpr int kDescriptionTop = 780;
constexpr int kDescriptionWidth = 3945;
constexpr int kDescriptionHeight = 1890;
constexpr int kButtonTop = 2760;
constexpr int kButtonWidth = 2160;
constexpr int kButtonHeight = 345;
// The room the design leaves between a text and what follows it.
constexpr int kGap = 60;

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(MakeFont(FontFace::Tahoma, 9));
  label->setStyleSheet(QStringLiteral("color: black;"));
  return label;
}

// `designed` (twips) made at least as large as the widget's text needs.
QSize SizeFor(const QWidget* widget, int designedWidth, int designedHeight) {
  return TwipsRect(0, 0, designedWidth, designedHeight).size().expandedTo(widget->sizeHint());
}

// The title, then "  Version 4.0" on a line of its own.
QString AboutTitleText() {
  return AppTitle() + QStringLiteral("\r\n  Version ") + VersionText();
}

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
  setWindowTitle(QStringLiteral("About ") + AppTitle());

  lblTitle_ = NewLabel(this, "lblTitle", AboutTitleText());

  auto* line1 = new QFrame(this);
  line1->setObjectName(QStringLiteral("Line1"));
  line1->setFrameShape(QFrame::HLine);
  line1->setFrameShadow(QFrame::Plain);
  line1->setStyleSheet(QStringLiteral("color: black;"));

  lblDescription_ = NewLabel(this, "lblDescription", AboutDescriptionText());

  cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setFont(MakeFont(FontFace::Tahoma, 8.25));
  cmdOK_->setDefault(true);
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);

  PlaceControls(line1);

  if (ContrastRatio(Qt::black, palette().color(QPalette::Window)) < kMinTextContrast) {
    QPalette light = palette();
    light.setColor(QPalette::Window, kLightGround);
    setPalette(light);
    setAutoFillBackground(true);
  }
}

// Top to bottom: each control at its designed top or, when the text above it needs more
// room, below that text; the window as designed or as large as its content needs.
void AboutWindow::PlaceControls(QFrame* rule) {
  const int left = TwipsToPixels(kLabelLeft);
  const int gap = TwipsToPixels(kGap);
  const QSize title = SizeFor(lblTitle_, kTitleWidth, kTitleHeight);
  const QSize description = SizeFor(lblDescription_, kDescriptionWidth, kDescriptionHeight);
  const QSize button = SizeFor(cmdOK_, kButtonWidth, kButtonHeight);
  // A label wider than designed widens the window by as much.
  const int designedWidth = TwipsToPixels(kClientWidth);
  const int width =
      designedWidth + std::max({0, title.width() - TwipsToPixels(kTitleWidth),
                                description.width() - TwipsToPixels(kDescriptionWidth)});
  // At the designed width each label keeps its designed width; a wider window centres
  // them across it.
  auto labelWidth = [&](QSize size) {
    return width == designedWidth ? size.width() : width - 2 * left;
  };

  const int titleTop = TwipsToPixels(kTitleTop);
  lblTitle_->setGeometry(left, titleTop, labelWidth(title), title.height());
  const int ruleTop = std::max(TwipsToPixels(kRuleTop), titleTop + title.height() + gap);
  rule->setGeometry(TwipsToPixels(kRuleLeft), ruleTop, width - 2 * TwipsToPixels(kRuleLeft), 1);
  const int descriptionTop = std::max(TwipsToPixels(kDescriptionTop), ruleTop + 1 + gap);
  lblDescription_->setGeometry(left, descriptionTop, labelWidth(description), description.height());
  const int buttonTop =
      std::max(TwipsToPixels(kButtonTop), descriptionTop + description.height() + gap);
  cmdOK_->setGeometry((width - button.width()) / 2, buttonTop, button.width(), button.height());
  const int bottomMargin = TwipsToPixels(kClientHeight - kButtonTop - kButtonHeight);
  setFixedSize(width,
               std::max(TwipsToPixels(kClientHeight), buttonTop + button.height() + bottomMargin));
}

}  // namespace quelvar
