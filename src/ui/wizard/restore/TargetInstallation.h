// TfrmWizardRestoreTargetInstallation: the restore target page.
#pragma once

#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TfrmWizardRestoreTargetInstallation : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreTargetInstallation(QWidget* parent = nullptr);
};

}  // namespace drak::ui
