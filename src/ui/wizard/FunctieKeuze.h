// TfrmWizardFunctieKeuze: the choice between backup (1), restore (2) and migrate (3).
#pragma once

#include "ui/wizard/Base.h"

class QLabel;
class QRadioButton;

namespace drak::ui {

class TClickLabel;

class TfrmWizardFunctieKeuze : public TfrmWizardBase {
  Q_OBJECT
 public:
  explicit TfrmWizardFunctieKeuze(IWizardHost& host, QWidget* parent = nullptr);

  QLabel* cxLabel1 = nullptr;
  QRadioButton* rbBackup = nullptr;
  TClickLabel* cxLabel2 = nullptr;
  QRadioButton* rbRestore = nullptr;
  TClickLabel* cxLabel3 = nullptr;
  QRadioButton* rbMigrate = nullptr;
  TClickLabel* cxLabel4 = nullptr;

 protected:
  bool DoCanNext() override;
  void DoEnterPage() override;

 private:
  // Click handler of the three radio buttons: stores the sender's tag as the function code.
  void rbMigrateClick(QObject* Sender);
  // Click handler of the three description labels: selects the radio button of its tag.
  void cxLabel2Click(QObject* Sender);
  void ClearChoice();
  // The option whose tag (function code) is given; nullptr for any other value.
  QRadioButton* ButtonForTag(int tag) const;
};

}  // namespace drak::ui
