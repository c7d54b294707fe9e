// TfrmWizardRestoreSelectSourceBackup: the backup file selection page.
#pragma once

#include <QString>

#include "ui/wizard/restore/Base.h"

class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QSplitter;
class QTreeView;
class QTreeWidget;

namespace drak::ui {

class TfrmWizardRestoreSelectSourceBackup : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreSelectSourceBackup(IWizardHost& host, QWidget* parent = nullptr);

  QLabel* cxLabel1 = nullptr;
  QGroupBox* cxGroupBox1 = nullptr;
  QTreeView* tvFolders = nullptr;
  QSplitter* cxSplitter1 = nullptr;
  QTreeWidget* lvFiles = nullptr;
  QLabel* cxLabel2 = nullptr;
  QLineEdit* edtPassword = nullptr;

  // The file-system path of the tree's current folder; empty when there is none.
  QString CurrentFolder() const;
  // Makes `folder` the tree's current folder; false when the tree cannot show it.
  bool MoveTreeTo(const QString& folder);

  // Appends the rows for the folder's ZIP files and selects the first row when there is one.
  void FillFileList(const QString& folder);

 protected:
  bool DoCanNext() override;
  void DoEnterPage() override;
  void DoLeavePage() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tvFoldersChange();
  void lvFilesDblClick();
  int SelectedFileRow() const;
  // Brings the current folder back into view once the rows the model is still adding around
  // it have settled.
  void KeepCurrentInView();

  QFileSystemModel* FFolderModel = nullptr;
  QSortFilterProxyModel* FFolderFilter = nullptr;
  // Set when the page moves the tree, cleared when the user scrolls or works in the tree
  // himself: until then the tree keeps the current folder in view.
  bool FFollowCurrent = false;
  bool FScrollQueued = false;
};

// Whether the folder tree may show an item: not when its extension (from the last "." of its
// name, the dot included) is ".zip" in any letter case.
bool tvFoldersAddFolder(const QString& path);

}  // namespace drak::ui
