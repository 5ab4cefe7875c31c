#include "ui/var_display.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  auto* row = new QTreeWidgetItem(QStringList{
      QString::number(number),
      value,
      QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')),
  });
  row->setToolTip(1, value);
  return row;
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

  lvVar_ = new QTreeWidget(this);
  lvVar_->setObjectName(QStringLiteral("lvVar"));
  lvVar_->setGeometry(TwipsRect(0, 0, 3555, 4995));
  lvVar_->setRootIsDecorated(false);
  lvVar_->setHeaderLabels(
      {QStringLiteral("varnum"), QStringLiteral("varvalue"), QStringLiteral("sort")});
  lvVar_->header()->setStretchLastSection(false);
  lvVar_->setColumnWidth(2, 0);
  lvVar_->setTextElideMode(Qt::ElideMiddle);
  lvVar_->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* copy = new QAction(QStringLiteral("&Copy"), lvVar_);
  copy->setObjectName(QStringLiteral("mnuCopyRows"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, &VarDisplay::CopySelectedRows);
  lvVar_->addAction(copy);
  lvVar_->setContextMenuPolicy(Qt::ActionsContextMenu);
  UpdateVarDisplay();
}

void VarDisplay::UpdateVarDisplay() {
  lvVar_->clear();
  QList<QTreeWidgetItem*> rows;
  for (int n = VarValues::kFirst; n <= VarValues::kLast && rows.size() < kMaxRows; ++n) {
    if (!varValues_.IsEmpty(n)) {
      rows.append(NewRow(n, varValues_.Text(n)));
    }
  }
  lvVar_->addTopLevelItems(rows);
}

QString VarDisplay::SelectedRowsText() const {
  QStringList lines;
  for (int i = 0; i < lvVar_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lvVar_->topLevelItem(i);
    if (row->isSelected()) {
      lines.append(u'#' + row->text(0) + u'=' + row->text(1));
    }
  }
  return lines.join(u'\n');
}

void VarDisplay::CopySelectedRows() const {
  if (const QString text = SelectedRowsText(); !text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

// The list fills the client area but never shrinks below 2000 x 1000 twips; the
// number column keeps 1000 twips and the value column takes the rest less 1400.
void VarDisplay::resizeEvent(QResizeEvent* event) {
  const int width = std::max(ClientTwips(event->size().width()), kMinListWidth);
  const int height = std::max(ClientTwips(event->size().height()), kMinListHeight);
  lvVar_->setGeometry(TwipsRect(0, 0, width, height));
  lvVar_->setColumnWidth(0, TwipsToPixels(kNumberColumnWidth));
  lvVar_->setColumnWidth(1, TwipsToPixels(width - kValueColumnMargin));
  QWidget::resizeEvent(event);
}

}  // namespace quelvar
