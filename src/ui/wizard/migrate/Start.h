// TfrmWizardMigrateStart: the text page that opens the migrate sequence.
#pragma once

#include "ui/wizard/migrate/Base.h"

class QPlainTextEdit;

namespace drak::ui {

class TfrmWizardMigrateStart : public TfrmWizardMigrateBase {
  Q_OBJECT
 public:
  explicit TfrmWizardMigrateStart(IWizardHost& host, QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;
};

}  // namespace drak::ui
