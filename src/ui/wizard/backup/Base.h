// TfrmWizardBackupBase: the pages of the backup sequence (function code 1).
#pragma once

#include "ui/wizard/Base.h"

namespace drak::ui {

class TfrmWizardBackupBase : public TfrmWizardBase {
  Q_OBJECT
 public:
  using TfrmWizardBase::TfrmWizardBase;

 protected:
  bool DoSkipPage() override { return FunctionCode() != 1; }
};

}  // namespace drak::ui
