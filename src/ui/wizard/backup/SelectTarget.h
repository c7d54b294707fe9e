// TfrmWizardBackupSelectTarget: the backup target page.
#pragma once

#include <QString>

#include "ui/wizard/backup/Base.h"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

namespace drak::ui {

class TfrmWizardBackupSelectTarget : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupSelectTarget(IWizardHost& host, QWidget* parent = nullptr);

  QLabel* cxLabel1 = nullptr;
  QTreeView* tvFolder = nullptr;
  QLabel* cxLabel2 = nullptr;
  QLineEdit* edtFilename = nullptr;
  QLabel* cxLabel3 = nullptr;
  QLabel* cxLabel4 = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkAddDate = nullptr;
  QCheckBox* chkCopyDRAK = nullptr;

  // The full path of the folder selected in tvFolder; empty when none is selected.
  QString SelectedFolder() const;
  // Selects a folder in tvFolder (expanding the way to it); clears the selection when the tree
  // has no such folder.
  void SelectFolder(const QString& folder);

 protected:
  bool DoCanNext() override;
  void DoEnterPage() override;
  void DoLeavePage() override;

 private:
  void tvFolderChange();

  QFileSystemModel* FModel = nullptr;
  // The folder of the running program's own file.
  QString FProgramFolder;
  // A folder selected by SelectFolder whose surroundings the model is still listing.
  QString FPendingScroll;
};

}  // namespace drak::ui
