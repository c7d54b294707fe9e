// TfrmWizardRestoreTargetInstallation: the restore target page.
#pragma once

#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TInstallPicker;

class TfrmWizardRestoreTargetInstallation : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreTargetInstallation(IWizardHost& host, QWidget* parent = nullptr);

  // The page's content: the list, the two options, the folder box and its check.
  TInstallPicker* Picker = nullptr;

 protected:
  bool DoCanNext() override;
  void DoEnterPage() override;
  void DoLeavePage() override;
};

}  // namespace drak::ui
