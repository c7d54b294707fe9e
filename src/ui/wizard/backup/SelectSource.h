// TfrmWizardBackupSelectSource: the backup source page.
#pragma once

#include "ui/wizard/backup/Base.h"

namespace drak::ui {

class TfrmWizardBackupSelectSource : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupSelectSource(QWidget* parent = nullptr);
};

}  // namespace drak::ui
