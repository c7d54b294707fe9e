// TfrmWizardMigrateBase: the pages of the migrate sequence only (function code 3).
#pragma once

#include "ui/wizard/Base.h"

namespace drak::ui {

class TfrmWizardMigrateBase : public TfrmWizardBase {
  Q_OBJECT
 public:
  using TfrmWizardBase::TfrmWizardBase;

 protected:
  bool DoSkipPage() override { return FunctionCode() != 3; }
};

}  // namespace drak::ui
