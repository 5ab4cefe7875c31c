#include "ui/var_display.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QTreeWidget>
#include <cmath>

#include "engine/var_values.h"
#include "ui/twips.h"

namespace quelvar {
namespace {

// Below this client size in twips the list keeps its size and is cut off.
constexpr int kMinListWidth = 2000;
constexpr int kMinListHeight = 1000;
constexpr int kNumberColumnWidth = 1000;
constexpr int kValueColumnMargin = 1400;

int ClientTwips(int pixels) {
  return static_cast<int>(std::nearbyint(PixelsToTwips(pixels)));
}

QTreeWidgetItem* NewRow(int number, std::string_view text) {
  return new QTreeWidgetItem(QStringList{
      QString::number(number),
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
      QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')),
  });
}

}  // namespace

VarDisplay::VarDisplay(const VarValues& varValues, QWidget* owner)
    : QWidget(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      varValues_(varValues) {
  setObjectName(QStringLiteral("vDsp"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Variable Display"));
  resize(TwipsRect(0, 0, 3570, 5010).size());

  lvVar = new QTreeWidget(this);
  lvVar->setObjectName(QStringLiteral("lvVar"));
  lvVar->setGeometry(TwipsRect(0, 0, 3555, 4995));
  lvVar->setRootIsDecorated(false);
  lvVar->setHeaderLabels(
      {QStringLiteral("varnum"), QStringLiteral("varvalue"), QStringLiteral("sort")});
  lvVar->header()->setStretchLastSection(false);
  lvVar->setColumnWidth(2, 0);
  UpdateVarDisplay();
}

void VarDisplay::UpdateVarDisplay() {
  lvVar->clear();
  QList<QTreeWidgetItem*> rows;
  for (int n = VarValues::kFirst; n <= VarValues::kLast && rows.size() < kMaxRows; ++n) {
    if (!varValues_.IsEmpty(n)) {
      rows.append(NewRow(n, varValues_.Text(n)));
    }
  }
  lvVar->addTopLevelItems(rows);
}

// The list fills the client area but never shrinks below 2000 x 1000 twips; the
// number column keeps 1000 twips and the value column takes the rest less 1400.
void VarDisplay::resizeEvent(QResizeEvent* event) {
  const int width = std::max(ClientTwips(event->size().width()), kMinListWidth);
  const int height = std::max(ClientTwips(event->size().height()), kMinListHeight);
  lvVar->setGeometry(TwipsRect(0, 0, width, height));
  lvVar->setColumnWidth(0, TwipsToPixels(kNumberColumnWidth));
  lvVar->setColumnWidth(1, TwipsToPixels(width - kValueColumnMargin));
  QWidget::resizeEvent(event);
}

}  // namespace quelvar
