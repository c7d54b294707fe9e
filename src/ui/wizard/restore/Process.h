// TfrmWizardRestoreProcess: the restore run page, for a restore and for a migrate.
#pragma once

#include <memory>

#include "ui/wizard/RunPage.h"
#include "ui/wizard/restore/Base.h"

namespace drak {
class TRestoreRun;
}

namespace drak::ui {

class TfrmWizardRestoreProcess : public TfrmWizardRunPage<TfrmWizardRestoreBase> {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreProcess(IWizardHost& host, QWidget* parent = nullptr);
  ~TfrmWizardRestoreProcess() override;

  bool RestoreDone() const { return RunDone(); }

 protected:
  bool Run(IRunObserver& observer) override;

 private:
  std::unique_ptr<TRestoreRun> FRun;  // created at the first run, kept for the page's life
};

}  // namespace drak::ui
