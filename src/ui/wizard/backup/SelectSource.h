// TfrmWizardBackupSelectSource: the backup source page.
#pragma once

#include <string>

#include "ui/wizard/InstallPicker.h"
#include "ui/wizard/backup/Base.h"

namespace drak::ui {

class TfrmWizardBackupSelectSource : public TfrmWizardInstallPage<TfrmWizardBackupBase> {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupSelectSource(IWizardHost& host, QWidget* parent = nullptr);

 protected:
  // From a selected row: "FilesOmvang", "FilesAantal", "LicentieCode" and "SourceFolder";
  // from a typed folder, going back, only "SourceFolder".
  void StoreChoice() override;

 private:
  // Writes "FilesOmvang", "FilesAantal", "LicentieCode" and "SourceFolder" for a folder typed
  // by hand, measured here; throws EAbort (after showing the error) when it cannot be
  // measured. A product database that cannot be read is shown as a warning and leaves
  // "LicentieCode" empty.
  void StoreManualFolder(const std::string& folder);
};

}  // namespace drak::ui
