// TfrmWizardRestoreTargetInstallation: the restore target page.
#pragma once

#include "ui/wizard/InstallPicker.h"
#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TfrmWizardRestoreTargetInstallation : public TfrmWizardInstallPage<TfrmWizardRestoreBase> {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreTargetInstallation(IWizardHost& host, QWidget* parent = nullptr);

 protected:
  // "TargetFolder": the typed folder as a data folder, or the selected row's folder.
  void StoreChoice() override;
};

}  // namespace drak::ui
