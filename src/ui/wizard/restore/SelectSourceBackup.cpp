// TfrmWizardRestoreSelectSourceBackup: the backup file selection page.
#include "ui/wizard/restore/SelectSourceBackup.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <vector>

#include "core/DateTime.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "platform/File.h"
#include "platform/Platform.h"
#include "ui/Style.h"
#include "ui/wizard/InstallList.h"

namespace drak::ui {

namespace {

// The file-system model with the items that the tree must not show taken out.
class TFolderFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // The cast holds only while the source is the QFileSystemModel that the page's constructor sets.
  // A refused row takes everything below it out of the tree too.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const QModelIndex index = model->index(row, 0, parent);
    return tvFoldersAddFolder(model->filePath(index));
  }
};

}  // namespace

bool tvFoldersAddFolder(const QString& path) {
  // A drive root such as "C:/" has nothing after its last slash, so its name is empty, has no dot
  // and is shown.
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return true;
  // "Old.2020.zip" gives ".ZIP" and is refused; "Data.v2" gives ".V2" and is shown.
  const std::string extension = UpperAscii(name.mid(dot).toStdString());
  return extension != ".ZIP";
}

// Builds the folder tree on the left, the list of ZIP files on the right and the password field
// below. The signals are connected here, before DoEnterPage first moves the tree, so that every
// move also refills the list through tvFoldersChange.
TfrmWizardRestoreSelectSourceBackup::TfrmWizardRestoreSelectSourceBackup(IWizardHost& host,
                                                                         QWidget* parent)
    : TfrmWizardRestoreBase(host, QStringLiteral("Selecteer het backupbestand"), parent) {
  cxLabel1 =
      new QLabel(QStringLiteral("Selecteer het juiste backupbestand om te herstellen:"), gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  cxGroupBox1 = new QGroupBox(gbContent);
  cxGroupBox1->setObjectName("cxGroupBox1");
  cxGroupBox1->setGeometry(24, 47, 585, 194);
  auto* groupLayout = new QHBoxLayout(cxGroupBox1);
  groupLayout->setContentsMargins(2, 2, 2, 2);

  cxSplitter1 = new QSplitter(Qt::Horizontal, cxGroupBox1);
  cxSplitter1->setObjectName("cxSplitter1");
  cxSplitter1->setHandleWidth(6);
  cxSplitter1->setOpaqueResize(true);
  cxSplitter1->setChildrenCollapsible(false);
  groupLayout->addWidget(cxSplitter1);

  // Folders only (hidden ones too, so that every folder the user may have chosen before can be
  // shown again); files never appear in the tree.
  FFolderModel = new QFileSystemModel(this);
  FFolderModel->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  FFolderModel->setReadOnly(true);
  // An empty root path stands for the top of the file system, which on Windows is the level above
  // the drives.
  FFolderModel->setRootPath(QString());
  FFolderFilter = new TFolderFilter(this);
  FFolderFilter->setSourceModel(FFolderModel);

  tvFolders = new QTreeView(cxSplitter1);
  tvFolders->setObjectName("tvFolders");
  // The view deals in indexes of the filter, not of the file-system model: CurrentFolder maps them
  // to the source and MoveTreeTo maps them back. Passing an index to the wrong model would break
  // the lookup.
  tvFolders->setModel(FFolderFilter);
  tvFolders->setIndentation(19);
  tvFolders->setHeaderHidden(true);
  for (int c = 1; c < FFolderModel->columnCount(); ++c) tvFolders->hideColumn(c);
  tvFolders->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Key presses reach the tree itself, while mouse and wheel events reach its viewport, so
  // eventFilter has to watch both.
  tvFolders->installEventFilter(this);
  tvFolders->viewport()->installEventFilter(this);
  // The current index, not the selection, counts as the chosen folder on this page. The connection
  // follows setModel, which replaces the selection model.
  connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { tvFoldersChange(); });
  // The model reads folders in the background: the folders it adds and sorts above the
  // current one afterwards would push it out of view.
  connect(FFolderFilter, &QAbstractItemModel::rowsInserted, this, [this] { KeepCurrentInView(); });
  connect(FFolderFilter, &QAbstractItemModel::layoutChanged, this, [this] { KeepCurrentInView(); });
  // actionTriggered reports the user's handling of a bar. scrollTo sets the bar's value directly
  // and does not send it, so the page's own scrolling does not end the following.
  for (QScrollBar* bar : {tvFolders->verticalScrollBar(), tvFolders->horizontalScrollBar()})
    connect(bar, &QScrollBar::actionTriggered, this, [this] { FFollowCurrent = false; });

  lvFiles = new QTreeWidget(cxSplitter1);
  lvFiles->setObjectName("lvFiles");
  SetupInstallListView(
      lvFiles, {QStringLiteral("Bestand"), QStringLiteral("Omvang"), QStringLiteral("Datum/Tijd")},
      /*stretchColumn=*/0, {0, 75, 120}, {1, 2});
  // Double clicks on rows arrive at the viewport, not at the list widget.
  lvFiles->viewport()->installEventFilter(this);

  // Fixes the order of the panes: the tree is 0 and the list is 1, the numbers used by the stretch
  // factors below, which give extra width to the list.
  cxSplitter1->addWidget(tvFolders);
  cxSplitter1->addWidget(lvFiles);
  cxSplitter1->setStretchFactor(0, 0);
  cxSplitter1->setStretchFactor(1, 1);
  // With 185 for the tree and 6 for the handle, 585 - 185 - 6 = 394 is left for the list; the
  // splitter adapts both to the width it really gets.
  cxSplitter1->setSizes({185, 585 - 185 - 6});

  cxLabel2 =
      new QLabel(QStringLiteral("Geef, indien nodig, het wachtwoord van de backup op:"), gbContent);
  cxLabel2->setObjectName("cxLabel2");
  cxLabel2->move(24, 257);
  cxLabel2->adjustSize();

  edtPassword = new QLineEdit(gbContent);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setGeometry(26, 280, 209, 21);
  UseHashPasswordEcho(edtPassword);
}

QString TfrmWizardRestoreSelectSourceBackup::CurrentFolder() const {
  const QModelIndex current = tvFolders->currentIndex();
  if (!current.isValid()) return QString();
  // On Windows D:/Data comes back as D:\Data. "RestoreOrigin" is stored in this form, and
  // DoEnterPage compares with it as plain text.
  return QDir::toNativeSeparators(FFolderModel->filePath(FFolderFilter->mapToSource(current)));
}

bool TfrmWizardRestoreSelectSourceBackup::MoveTreeTo(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  const QModelIndex source =
      FFolderModel->index(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
  // The filter has no index for a folder that it takes out, or for one that lies below such a
  // folder.
  const QModelIndex index = FFolderFilter->mapFromSource(source);
  if (!index.isValid()) return false;
  // Also false when the folder is already current: no change is signalled then, so a caller that
  // needs the file list filled must do that itself.
  if (index == tvFolders->currentIndex()) return false;
  // Signals the change at once, so tvFoldersChange has stored the folder and filled lvFiles before
  // this call returns.
  tvFolders->setCurrentIndex(index);
  tvFolders->scrollTo(index);
  FFollowCurrent = true;
  return true;
}

void TfrmWizardRestoreSelectSourceBackup::KeepCurrentInView() {
  // A call that is already queued will cover this change too.
  if (!FFollowCurrent || FScrollQueued) return;
  FScrollQueued = true;
  // Once per burst of changes, after the model's own delayed sort has run.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before scrolling, so that rows added as a result can queue a new call.
        FScrollQueued = false;
        const QModelIndex current = tvFolders->currentIndex();
        // Both conditions are tested again, because the user may have scrolled, or the current
        // folder may have gone, between the posting and this call.
        if (FFollowCurrent && current.isValid()) tvFolders->scrollTo(current);
      },
      Qt::QueuedConnection);
}

// Events in the tree are only noted and then passed on as usual; a double click in the file list
// is handled here and goes no further.
bool TfrmWizardRestoreSelectSourceBackup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvFolders || watched == tvFolders->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
      case QEvent::KeyPress:
        FFollowCurrent = false;  // the user takes over
        break;
      default:
        break;
    }
  }
  if (event->type() == QEvent::MouseButtonDblClick && watched == lvFiles->viewport()) {
    lvFilesDblClick();
    return true;
  }
  return TfrmWizardRestoreBase::eventFilter(watched, event);
}

// Runs for each change of the current folder, whether made by the user or by MoveTreeTo. Without a
// current folder it stores an empty "RestoreOrigin" and leaves the list empty.
void TfrmWizardRestoreSelectSourceBackup::tvFoldersChange() {
  const QString folder = CurrentFolder();
  if (Globals) Globals->SetStringItem("RestoreOrigin", folder.toStdString());
  lvFiles->setUpdatesEnabled(false);
  // FillFileList only appends, so the rows of the previous folder have to go first.
  lvFiles->clear();
  FillFileList(folder);
  lvFiles->setUpdatesEnabled(true);
}

void TfrmWizardRestoreSelectSourceBackup::FillFileList(const QString& folder) {
  const std::string dir = folder.toStdString();
  std::vector<platform::FolderEntry> entries;
  // A folder that cannot be listed gives an empty list without a message; DoCanNext then finds no
  // selected row.
  if (folder.isEmpty() || !platform::ListFolder(dir, entries)) return;
  // Directory order as the file system gives it; hidden files are listed like any other.
  for (const platform::FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    // The length test comes first because size() is unsigned: for a name of 3 characters, 3 - 4
    // would wrap to a huge position. "Old.Zip" passes, "Old.zip.bak" does not.
    if (name.size() < 4 || UpperAscii(name.substr(name.size() - 4)) != ".ZIP") continue;
    const std::string path = IncludeTrailingPathDelimiter(dir) + name;
    // A link counts by what it leads to.
    platform::EntryKind kind = entry.kind;
    if (kind == platform::EntryKind::Link) {
      platform::EntryInfo target;
      // A link whose target cannot be queried becomes None and is skipped below.
      kind = platform::QueryEntry(path, target, platform::Links::Followed)
                 ? target.kind
                 : platform::EntryKind::None;
    }
    // Drops folders that merely have a name ending in ".zip".
    if (kind != platform::EntryKind::File) continue;
    const FileInfo info = GetFileInfo(path);
    auto* item = new QTreeWidgetItem(lvFiles);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(0, QString::fromStdString(name));
    item->setText(1, QString::fromStdString(SizeToText(info.size)));
    item->setText(2, info.hasTime ? QString::fromStdString(DateTimeToText(info.time)) : QString());
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
  // With the first row selected, DoCanNext can allow the next page without a click in the list.
  if (lvFiles->topLevelItemCount() > 0) {
    lvFiles->setCurrentItem(lvFiles->topLevelItem(0));
    lvFiles->topLevelItem(0)->setSelected(true);
  }
}

int TfrmWizardRestoreSelectSourceBackup::SelectedFileRow() const {
  const QList<QTreeWidgetItem*> selected = lvFiles->selectedItems();
  return selected.isEmpty() ? -1 : lvFiles->indexOfTopLevelItem(selected.first());
}

bool TfrmWizardRestoreSelectSourceBackup::DoCanNext() {
  const QString folder = CurrentFolder();
  // The folder is checked on disk at each call, but the file row dates from the moment the list
  // was filled.
  return !folder.isEmpty() && QFileInfo(folder).isDir() && SelectedFileRow() >= 0;
}

void TfrmWizardRestoreSelectSourceBackup::DoEnterPage() {
  if (!Globals) return;
  if (!Globals->ItemExists("RestoreOrigin")) {
    // First visit: the folder that holds the program file.
    const QString programFolder = QDir::toNativeSeparators(
        QFileInfo(QString::fromStdString(platform::ModuleFileName())).absolutePath());
    // When the tree does not move, because it is already there or cannot show the folder, no
    // change is signalled; the list is then filled and "RestoreOrigin" stored by this direct call.
    if (!MoveTreeTo(programFolder)) tvFoldersChange();
    return;
  }
  lvFiles->setUpdatesEnabled(false);
  const QString origin = QString::fromStdString(Globals->GetStringItem("RestoreOrigin"));
  // Comes before the search for the file name, since a move refills the list through
  // tvFoldersChange. If the stored folder no longer exists, the tree and the list stay as they
  // were.
  if (CurrentFolder() != origin) MoveTreeTo(origin);
  if (Globals->ItemExists("RestoreOriginFile")) {
    const std::string file = Globals->GetStringItem("RestoreOriginFile");
    for (int row = 0; row < lvFiles->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = lvFiles->topLevelItem(row);
      // When no row matches, for instance because the file was removed or an empty name was
      // stored, the present selection stays.
      if (SameTextAscii(item->text(0).toStdString(), file)) {
        lvFiles->clearSelection();
        lvFiles->setCurrentItem(item);
        item->setSelected(true);
        lvFiles->scrollToItem(item);
        break;
      }
    }
  }
  lvFiles->setUpdatesEnabled(true);
}

// Stores the three items in either direction of leaving. The file name goes in without its path,
// so it has meaning only together with "RestoreOrigin".
void TfrmWizardRestoreSelectSourceBackup::DoLeavePage() {
  if (!Globals) return;
  Globals->SetStringItem("RestoreOrigin", CurrentFolder().toStdString());
  // Without a selected row the stored file name is cleared, so that it never names a file the
  // user did not choose in the folder now stored.
  const int row = SelectedFileRow();
  Globals->SetStringItem(
      "RestoreOriginFile",
      row >= 0 ? lvFiles->topLevelItem(row)->text(0).toStdString() : std::string());
  Globals->SetStringItem("RestoreFilePassword", edtPassword->text().toStdString());
}

// A double click works as the Next command, provided that a row is selected.
void TfrmWizardRestoreSelectSourceBackup::lvFilesDblClick() {
  if (SelectedFileRow() >= 0) Host().ExecuteNext();
}

}  // namespace drak::ui
