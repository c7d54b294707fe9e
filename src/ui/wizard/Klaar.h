// TfrmWizardEinde: the end page of every sequence; from here the user can only close.
#pragma once

#include "ui/wizard/Base.h"

class QPlainTextEdit;

namespace drak::ui {

class TfrmWizardEinde : public TfrmWizardBase {
  Q_OBJECT
 public:
  explicit TfrmWizardEinde(QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;

 protected:
  bool DoCanPrevious() override { return false; }
  bool DoCanNext() override { return false; }
  // After a restore or migrate that kept the replaced files, the memo names where they are.
  void DoEnterPage() override;
};

}  // namespace drak::ui
