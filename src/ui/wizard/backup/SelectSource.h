// TfrmWizardBackupSelectSource: the backup source page.
#pragma once

#include <QString>
#include <memory>

#include "ui/wizard/backup/Base.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTreeWidget;

namespace drak::ui {

class TInstallList;

// Said under the database's error when the licence numbers of a typed folder cannot be read.
inline constexpr const char* kLicenceUnreadableWarning =
    "De licentienummers zijn daarom onbekend. De backup wordt zonder licentienummers gemaakt; "
    "de bestanden van de data-map, ook deze database, gaan wel mee.";

class TfrmWizardBackupSelectSource : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupSelectSource(QWidget* parent = nullptr);
  ~TfrmWizardBackupSelectSource() override;

  QLabel* cxLabel1 = nullptr;
  QRadioButton* rbAuto = nullptr;
  QTreeWidget* lvInstalls = nullptr;
  QRadioButton* rbManual = nullptr;
  QLineEdit* edtInstallRoot = nullptr;
  QToolButton* edtInstallRootEllipsis = nullptr;
  QLabel* lblValidate = nullptr;

  // The installation search is running, or a typed folder is being measured.
  bool FBusy = false;

 protected:
  bool DoCanPrevious() override { return !FBusy; }
  bool DoCanNext() override;
  bool DoCanClose() override { return !FBusy; }
  void DoEnterPage() override;
  void DoLeavePage() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lvInstallsEnter();
  void edtInstallRootEnter();
  void edtInstallRootPropertiesChange();
  void edtInstallRootPropertiesButtonClick();
  // Handler of the call posted by EnterPage: the installation search.
  void FindInstallationsPosted();
  // Writes "FilesOmvang", "FilesAantal", "LicentieCode" and "SourceFolder" for a folder typed
  // by hand, measured here; throws EAbort (after showing the error) when it cannot be
  // measured. A product database that cannot be read is shown as a warning and leaves
  // "LicentieCode" empty.
  void StoreManualFolder(const std::string& folder);

  std::unique_ptr<TInstallList> FList;
  bool FSearchPosted = false;
  bool FEntered = false;
};

}  // namespace drak::ui
