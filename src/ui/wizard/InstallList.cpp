// The installation search's adapter over a QTreeWidget and its page.
#include "ui/wizard/InstallList.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

#include "ui/wizard/Base.h"

namespace drak::ui {

// Shapes a QTreeWidget into a flat table of installations and lets the search fill and read it by
// row number. TInstallList converts between the search's std::string and Qt's QString, passes
// popups and message handling to the window, and shares the busy flag by reference. Column 1 holds
// the folder: AddRow writes it and RowFolder reads it back. Long paths are shortened only while
// drawing, so the items keep the full text. The header must be set up before rows are added, since
// AppendSubItem copies its alignment.
void SetupInstallListView(QTreeWidget* list, const QStringList& captions, int stretchColumn,
                          const QList<int>& fixedWidths, const QList<int>& rightAligned) {
  list->setColumnCount(static_cast<int>(captions.size()));
  list->setHeaderLabels(captions);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setMouseTracking(false);
  list->setAttribute(Qt::WA_Hover, false);

  QHeaderView* header = list->header();
  // Otherwise the last column would also stretch and take width from stretchColumn.
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  for (int c = 0; c < captions.size(); ++c) {
    if (c == stretchColumn) {
      header->setSectionResizeMode(c, QHeaderView::Stretch);
      continue;
    }
    header->setSectionResizeMode(c, QHeaderView::Fixed);
    // fixedWidths is indexed by column, the stretch column included, though its entry is ignored.
    // A missing entry or 0 keeps the current width.
    if (c < fixedWidths.size() && fixedWidths[c] > 0) header->resizeSection(c, fixedWidths[c]);
  }
  for (int c : rightAligned) {
    if (QTreeWidgetItem* h = list->headerItem())
      h->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
}

// Cuts the path into a start and a tail of two names. For C:\Programs\Office\Data the tail is
// \Office\Data, and a narrow width may give C:\Pro…\Office\Data. A path that fits comes back
// unchanged.
QString ElideFolderPath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QString ellipsis = QStringLiteral("…");
  const auto isDelim = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  // The tail starts at the delimiter before the last two names; a trailing delimiter stays.
  qsizetype end = path.size();
  while (end > 0 && isDelim(path[end - 1])) --end;
  qsizetype tailStart = -1;
  // Index 0 is not looked at, so /a/b has no start to shorten and falls back to plain middle
  // elision.
  for (qsizetype i = end - 1, names = 0; i > 0; --i) {
    if (isDelim(path[i]) && ++names == 2) {
      tailStart = i;
      break;
    }
  }
  if (tailStart <= 0) return metrics.elidedText(path, Qt::ElideMiddle, width);
  const QString tail = path.mid(tailStart);
  if (metrics.horizontalAdvance(ellipsis + tail) > width)
    return metrics.elidedText(path, Qt::ElideMiddle, width);
  // The longest start that fits in front of the ellipsis and the tail.
  qsizetype low = 0, high = tailStart;
  // Binary search: a start of length low is known to fit, beginning with 0 as checked above.
  // Rounding mid up ensures progress: with low 3 and high 4, rounding down would try 3 forever.
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(path.left(mid) + ellipsis + tail) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return path.left(low) + ellipsis + tail;
}

namespace {

// Changes only the text in the style option, so the model and what RowText returns stay whole.
class TFolderPathDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QWidget* widget = option->widget;
    const QStyle* style = widget ? widget->style() : nullptr;
    // Leaves out the margin on both sides of the cell text, so the shortened path is measured
    // against the room left for drawing.
    const int margin =
        style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 : 3;
    option->text =
        ElideFolderPath(option->text, option->fontMetrics, option->rect.width() - 2 * margin);
  }
};

}  // namespace

void ElideInstallListInTheMiddle(QTreeWidget* list, int folderColumn) {
  list->setTextElideMode(Qt::ElideMiddle);
  // The view does not take ownership of a delegate; having the list as its parent gets it deleted.
  list->setItemDelegateForColumn(folderColumn, new TFolderPathDelegate(list));
}

QToolButton* AddEllipsisButton(QLineEdit* edit, const char* objectName) {
  auto* button = new QToolButton(edit);
  button->setObjectName(objectName);
  button->setText(QStringLiteral("…"));
  button->setCursor(Qt::ArrowCursor);
  button->setFocusPolicy(Qt::NoFocus);
  // The layout keeps the button at the right end when the box is resized.
  auto* layout = new QHBoxLayout(edit);
  layout->setContentsMargins(0, 0, 1, 0);
  layout->addStretch();
  layout->addWidget(button);
  // Keeps typed text from running underneath the button.
  edit->setTextMargins(0, 0, 24, 0);
  return button;
}

TInstallList::TInstallList(QTreeWidget* list, IWizardHost& host, bool& busy)
    : FList(list), FHost(host), FBusy(busy) {}

QTreeWidgetItem* TInstallList::Row(int row) const {
  if (row < 0 || row >= FList->topLevelItemCount()) return nullptr;
  return FList->topLevelItem(row);
}

int TInstallList::RowCount() const { return FList->topLevelItemCount(); }

std::string TInstallList::RowFolder(int row) const { return RowText(row, 1).toStdString(); }

QString TInstallList::RowText(int row, int column) const {
  QTreeWidgetItem* item = Row(row);
  return item ? item->text(column) : QString();
}

// Passing the list as parent appends the item at the end and gives the tree ownership, so the
// returned index is that of the last row.
int TInstallList::AddRow(const std::string& licence, const std::string& folder) {
  auto* item = new QTreeWidgetItem(FList);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  item->setText(0, QString::fromStdString(licence));
  item->setText(1, QString::fromStdString(folder));
  // The cells may be shortened on show: the whole text is a hover away.
  item->setToolTip(0, item->text(0));
  item->setToolTip(1, item->text(1));
  return FList->indexOfTopLevelItem(item);
}

void TInstallList::AppendSubItem(int row, const std::string& text) {
  QTreeWidgetItem* item = Row(row);
  if (!item) return;
  // The item's column count is one past its last filled column: the caption plus sub-items.
  const int column = item->columnCount();
  item->setText(column, QString::fromStdString(text));
  // Columns that the header marks right-aligned are right-aligned in the rows too.
  if (QTreeWidgetItem* h = FList->headerItem())
    if (h->textAlignment(column) & Qt::AlignRight)
      item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

// Returns -1 without a selection; single selection mode means there is at most one row to find.
int TInstallList::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  if (selected.isEmpty()) return -1;
  return FList->indexOfTopLevelItem(selected.first());
}

// A row number outside the list clears the selection, not just -1; the current item then stays
// where it was.
void TInstallList::SelectRow(int row) {
  QTreeWidgetItem* item = Row(row);
  if (!item) {
    FList->clearSelection();
    return;
  }
  FList->setCurrentItem(item);
  item->setSelected(true);
}

void TInstallList::ShowPopup(const std::string& message, const std::string& title) {
  FHost.ShowPopup(QString::fromStdString(message), QString::fromStdString(title));
}

void TInstallList::HidePopup() { FHost.HidePopup(); }

void TInstallList::ProcessMessages() { FHost.ProcessMessages(); }

}  // namespace drak::ui
