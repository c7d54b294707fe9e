// TfrmWizardRestoreSelectSourceBackup: the backup file selection page.
#pragma once

#include "ui/wizard/restore/Base.h"

namespace drak::ui {

class TfrmWizardRestoreSelectSourceBackup : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreSelectSourceBackup(QWidget* parent = nullptr);
};

}  // namespace drak::ui
