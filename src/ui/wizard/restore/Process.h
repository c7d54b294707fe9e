// TfrmWizardRestoreProcess: the restore run page, for a restore and for a migrate.
#pragma once

#include "ui/wizard/RunPage.h"
#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TfrmWizardRestoreProcess : public TfrmWizardRunPage<TfrmWizardRestoreBase, TRestoreRun> {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreProcess(IWizardHost& host, QWidget* parent = nullptr);
};

}  // namespace drak::ui
