// TfrmWizardWelkom: the first page, with the links to the FAQ and the installer download.
#pragma once

#include "ui/wizard/Base.h"

class QLabel;
class QPlainTextEdit;

namespace drak::ui {

class TLinkLabel;

class TfrmWizardWelkom : public TfrmWizardBase {
  Q_OBJECT
 public:
  explicit TfrmWizardWelkom(IWizardHost& host, QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;
  QLabel* cxLabel1 = nullptr;
  QLabel* cxLabel2 = nullptr;
  TLinkLabel* cxLabel3 = nullptr;
  TLinkLabel* cxLabel4 = nullptr;

 protected:
  bool DoCanPrevious() override { return false; }

 private:
  void cxLabel3Click();
  void cxLabel4Click();
};

}  // namespace drak::ui
