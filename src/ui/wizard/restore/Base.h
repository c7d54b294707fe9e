// TfrmWizardRestoreBase: the pages shared by restore (2) and migrate (3).
#pragma once

#include "ui/wizard/Base.h"

namespace drak::ui {

class TfrmWizardRestoreBase : public TfrmWizardBase {
  Q_OBJECT
 public:
  using TfrmWizardBase::TfrmWizardBase;

 protected:
  bool DoSkipPage() override {
    const int code = FunctionCode();
    return code != 2 && code != 3;
  }
};

}  // namespace drak::ui
