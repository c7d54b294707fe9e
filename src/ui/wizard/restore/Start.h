// TfrmWizardRestoreStart: the text page that opens the restore sequence (not the migrate one).
#pragma once

#include "ui/wizard/restore/Base.h"

class QPlainTextEdit;

namespace drak::ui {

class TfrmWizardRestoreStart : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreStart(IWizardHost& host, QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;

 protected:
  // Migrate has a start page of its own.
  bool DoSkipPage() override { return FunctionCode() != 2; }
};

}  // namespace drak::ui
