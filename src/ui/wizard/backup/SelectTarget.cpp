// TfrmWizardBackupSelectTarget: the backup target page.
#include "ui/wizard/backup/SelectTarget.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include "core/Errors.h"
#include "core/Password.h"
#include "core/Tools.h"
#include "platform/Platform.h"
#include "ui/Dialogs.h"
#include "ui/Style.h"

namespace drak::ui {

namespace {

// Lets the user choose a target folder, a file name and a password for the backup, and carries
// these choices in the Globals items. Entering the page puts stored values back into the controls,
// with the program's own folder as the default; leaving it in either direction writes them all
// out, and only then, when going forward, is the password checked. Each selection change in the
// tree also runs a check that switches off the copy option for the program's own folder. The tree
// is filled in the background, so a selection made by code is scrolled to again as listings
// arrive.
QLabel* MakeLabel(const QString& caption, const char* name, int left, int top, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Folder names compared as the product does: a..z upper-cased, with one trailing delimiter.
std::string FolderKey(const QString& folder) {
  // "D:/Tools" and "d:/tools" get the same key, while names that differ only in the case of a
  // letter such as é stay different.
  return UpperAscii(IncludeTrailingPathDelimiter(folder.toStdString()));
}

}  // namespace

TfrmWizardBackupSelectTarget::TfrmWizardBackupSelectTarget(IWizardHost& host, QWidget* parent)
    : TfrmWizardBackupBase(host, QStringLiteral("Bestemming"), parent) {
  // absolutePath drops the file name and uses forward slashes, the form FModel->filePath also
  // returns, so that tvFolderChange can compare the two.
  FProgramFolder = QFileInfo(QString::fromStdString(platform::ModuleFileName())).absolutePath();

  cxLabel1 = MakeLabel(QStringLiteral("Geef een bestemming op voor de backup:"), "cxLabel1", 24, 24,
                       gbContent);

  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  FModel->setReadOnly(true);
  // Starts the model's background listing. The view gets no root index of its own, so it shows the
  // model from the top and not from this path.
  FModel->setRootPath(QDir::rootPath());

  tvFolder = new QTreeView(gbContent);
  tvFolder->setObjectName("tvFolder");
  tvFolder->setGeometry(48, 47, 545, 162);
  tvFolder->setModel(FModel);
  // Column 0 holds the folder name; the model's other columns have no use in a folder picker.
  for (int c = 1; c < FModel->columnCount(); ++c) tvFolder->hideColumn(c);
  tvFolder->setHeaderHidden(true);
  tvFolder->setIndentation(19);
  tvFolder->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFolder->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFolder->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvFolder->setSortingEnabled(false);
  tvFolder->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tvFolder->header()->setStretchLastSection(false);
  // setModel gives the view a new selection model, so this connection must come after it. It must
  // also come before DoEnterPage makes the first selection, or the copy option would miss that
  // one.
  connect(tvFolder->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { tvFolderChange(); });
  // The model lists folders in the background: once the folders around a selection made by
  // SelectFolder have arrived, bring the selection into view again.
  connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    if (FPendingScroll.isEmpty()) return;
    const QModelIndex current = tvFolder->currentIndex();
    if (!current.isValid()) return;
    tvFolder->scrollTo(current, QAbstractItemView::PositionAtCenter);
    // The wait ends when the parent of the selected folder has been listed: for D:/Data/Old that
    // is the signal for D:/Data. Listings of other folders scroll as well but leave the wait in
    // place.
    if (QDir::cleanPath(loaded) == QFileInfo(FPendingScroll).absolutePath()) FPendingScroll.clear();
  });

  cxLabel2 = MakeLabel(QStringLiteral("Bestandsnaam:"), "cxLabel2", 24, 220, gbContent);

  edtFilename = new QLineEdit(gbContent);
  edtFilename->setObjectName("edtFilename");
  edtFilename->setGeometry(48, 236, 209, 21);

  cxLabel3 = MakeLabel(QStringLiteral(".zip"), "cxLabel3", 259, 237, gbContent);
  cxLabel4 = MakeLabel(QStringLiteral("Wachtwoord:"), "cxLabel4", 24, 264, gbContent);

  edtPassword = new QLineEdit(gbContent);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setGeometry(48, 280, 209, 21);
  UseHashPasswordEcho(edtPassword);

  chkAddDate = new QCheckBox(QStringLiteral("Datum aan bestandsnaam toevoegen"), gbContent);
  chkAddDate->setObjectName("chkAddDate");
  chkAddDate->setGeometry(344, 236, 249, 17);
  chkAddDate->setChecked(true);

  // Whether the tool copies itself beside the archive; the user never sees this option.
  chkCopyDRAK = new QCheckBox(QStringLiteral("Kopieer deze tool naar de bestemming"), gbContent);
  chkCopyDRAK->setObjectName("chkCopyDRAK");
  chkCopyDRAK->setGeometry(344, 280, 249, 17);
  chkCopyDRAK->setChecked(true);
  // Although hidden, the box holds the state of the option: tvFolderChange clears it, and
  // DoLeavePage stores it as "CopyDRAK".
  chkCopyDRAK->setVisible(false);

  setTabOrder(tvFolder, edtFilename);
  setTabOrder(edtFilename, edtPassword);
  setTabOrder(edtPassword, chkAddDate);
  setTabOrder(chkAddDate, chkCopyDRAK);
}

QString TfrmWizardBackupSelectTarget::SelectedFolder() const {
  const QModelIndexList rows = tvFolder->selectionModel()->selectedRows(0);
  if (rows.isEmpty()) return {};
  return FModel->filePath(rows.first());
}

void TfrmWizardBackupSelectTarget::SelectFolder(const QString& folder) {
  const QModelIndex index =
      folder.isEmpty() ? QModelIndex() : FModel->index(QDir::cleanPath(folder));
  // An empty name and a folder unknown to the model both end here. Dropping the pending name stops
  // the directoryLoaded handler from scrolling to an old selection.
  if (!index.isValid()) {
    FPendingScroll.clear();
    tvFolder->selectionModel()->clearSelection();
    return;
  }
  // A changed selection is signalled at once, so tvFolderChange has run before the scroll below.
  tvFolder->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tvFolder->scrollTo(index, QAbstractItemView::PositionAtCenter);
  FPendingScroll = FModel->filePath(index);
}

// The folder is looked up on disk at each call, so one that was removed after its selection blocks
// the way forward. The password plays no part here; DoLeavePage checks it.
bool TfrmWizardBackupSelectTarget::DoCanNext() {
  const QString folder = SelectedFolder();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  return IsValidFileName(edtFilename->text().toStdString());
}

void TfrmWizardBackupSelectTarget::DoEnterPage() {
  TfrmWizardBackupBase::DoEnterPage();
  if (Globals->ItemExists("TargetFolder"))
    SelectFolder(QString::fromStdString(Globals->GetStringItem("TargetFolder")));
  else
    SelectFolder(FProgramFolder);
  if (Globals->ItemExists("TargetFilename"))
    edtFilename->setText(QString::fromStdString(Globals->GetStringItem("TargetFilename")));
  if (Globals->ItemExists("TargetFilenameAddDate"))
    chkAddDate->setChecked(Globals->GetBooleanItem("TargetFilenameAddDate"));
  if (Globals->ItemExists("TargetFilePassword"))
    edtPassword->setText(QString::fromStdString(Globals->GetStringItem("TargetFilePassword")));
  // Read after the folder has been selected, so a stored value replaces what tvFolderChange made
  // of the box during that selection.
  if (Globals->ItemExists("CopyDRAK")) chkCopyDRAK->setChecked(Globals->GetBooleanItem("CopyDRAK"));
  // Comes last, so that the default name fills in both when no name was stored and when an empty
  // one was.
  if (edtFilename->text().isEmpty()) edtFilename->setText(QStringLiteral("Backup Quarn"));
}

void TfrmWizardBackupSelectTarget::DoLeavePage() {
  TfrmWizardBackupBase::DoLeavePage();
  Globals->SetStringItem("TargetFolder", SelectedFolder().toStdString());
  Globals->SetStringItem("TargetFilename", edtFilename->text().toStdString());
  Globals->SetStringItem("TargetFilePassword", edtPassword->text().toStdString());
  Globals->SetBooleanItem("TargetFilenameAddDate", chkAddDate->isChecked());
  Globals->SetBooleanItem("CopyDRAK", chkCopyDRAK->isChecked());
  // A password whose characters the archive cannot hold would be refused by the run: the user
  // hears it here, where it can still be changed.
  if (!Host().LeavingBackward()) {
    const std::string problem = PasswordCodePageProblem(edtPassword->text().toStdString());
    if (!problem.empty()) {
      ShowMessage(QString::fromStdString(problem), QStringLiteral("Waarschuwing"),
                  TMsgIcon::Warning);
      edtPassword->setFocus();
      // Keeps the page current. The items above are already written by then; the next attempt to
      // leave overwrites them.
      throw EAbort();
    }
  }
}

void TfrmWizardBackupSelectTarget::tvFolderChange() {
  // The tool is never copied onto itself. Every selection the tree reports counts, also the
  // one EnterPage makes; once off, the option stays off.
  const QString folder = SelectedFolder();
  // A cleared selection leaves the option as it was.
  if (!folder.isEmpty() && FolderKey(folder) == FolderKey(FProgramFolder))
    chkCopyDRAK->setChecked(false);
}

}  // namespace drak::ui
