// TfrmWizardBackupProcess: the backup run page.
#pragma once

#include "ui/wizard/backup/Base.h"

namespace drak::ui {

class TfrmWizardBackupProcess : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupProcess(QWidget* parent = nullptr);
};

}  // namespace drak::ui
