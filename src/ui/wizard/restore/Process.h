// TfrmWizardRestoreProcess: the restore run page.
#pragma once

#include <memory>
#include <string>

#include "ui/wizard/RunPage.h"
#include "ui/wizard/restore/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak {
class TRestoreRun;
}

namespace drak::ui {

class TfrmWizardRestoreProcess : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreProcess(QWidget* parent = nullptr);
  ~TfrmWizardRestoreProcess() override;

  QLabel* cxLabel1 = nullptr;
  QPushButton* btnStartBackup = nullptr;
  QLabel* cxLabel2 = nullptr;
  QPlainTextEdit* memLog = nullptr;

  bool Busy() const { return FBusy; }
  bool RestoreDone() const { return FRestoreDone; }


 protected:
  bool DoCanPrevious() override { return !FBusy; }
  bool DoCanNext() override { return !FBusy && FRestoreDone; }
  bool DoCanClose() override { return !FBusy; }
  void DoEnterPage() override;
  void DoLeavePage() override;

 private:
  void btnStartBackupClick();

  bool FBusy = false;
  bool FRestoreDone = false;
  // The run's view of this page: memLog, the progress bar, questions.
  std::unique_ptr<TPageRunObserver> FObserver;
  std::unique_ptr<TRestoreRun> FRun;  // created at the first run, kept for the page's life
};

}  // namespace drak::ui
