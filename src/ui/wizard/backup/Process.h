// TfrmWizardBackupProcess: the backup run page.
#pragma once

#include <memory>

#include "ui/wizard/RunPage.h"
#include "ui/wizard/backup/Base.h"

namespace drak {
class TBackupRun;
}

namespace drak::ui {

class TfrmWizardBackupProcess : public TfrmWizardRunPage<TfrmWizardBackupBase> {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupProcess(IWizardHost& host, QWidget* parent = nullptr);
  ~TfrmWizardBackupProcess() override;

  bool BackupDone() const { return RunDone(); }

 protected:
  bool Run(IRunObserver& observer) override;

 private:
  // Made at the first run, once the page has its store; kept for the page's life.
  std::unique_ptr<TBackupRun> FRun;
};

}  // namespace drak::ui
