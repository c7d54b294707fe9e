// TfrmWizardBackupSelectTarget: the backup target page.
#pragma once

#include "ui/wizard/backup/Base.h"

namespace drak::ui {

class TfrmWizardBackupSelectTarget : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupSelectTarget(QWidget* parent = nullptr);
};

}  // namespace drak::ui
