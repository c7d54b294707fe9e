// TfrmWizardBackupStart: the text page that opens the backup sequence.
#pragma once

#include "ui/wizard/backup/Base.h"

class QPlainTextEdit;

namespace drak::ui {

class TfrmWizardBackupStart : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupStart(IWizardHost& host, QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;
};

}  // namespace drak::ui
