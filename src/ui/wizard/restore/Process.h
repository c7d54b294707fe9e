// TfrmWizardRestoreProcess: the restore run page.
#pragma once

#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TfrmWizardRestoreProcess : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreProcess(QWidget* parent = nullptr);
};

}  // namespace drak::ui
