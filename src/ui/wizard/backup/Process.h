// TfrmWizardBackupProcess: the backup run page.
#pragma once

#include "ui/wizard/RunPage.h"
#include "ui/wizard/backup/Base.h"

namespace drak::ui {

class TfrmWizardBackupProcess : public TfrmWizardRunPage<TfrmWizardBackupBase, TBackupRun> {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupProcess(IWizardHost& host, QWidget* parent = nullptr);
};

}  // namespace drak::ui
