// TfrmWizardBackupProcess: the backup run page.
#pragma once

#include <memory>

#include "ui/wizard/RunPage.h"
#include "ui/wizard/backup/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak {
class TBackupRun;
}

namespace drak::ui {

class TfrmWizardBackupProcess : public TfrmWizardBackupBase {
  Q_OBJECT
 public:
  explicit TfrmWizardBackupProcess(QWidget* parent = nullptr);
  ~TfrmWizardBackupProcess() override;

  QLabel* cxLabel1 = nullptr;
  QPushButton* btnStartBackup = nullptr;
  QLabel* cxLabel2 = nullptr;
  QPlainTextEdit* memLog = nullptr;

  bool FBusy = false;        // a run is in progress
  bool FBackupDone = false;  // a run during this visit of the page succeeded

 protected:
  bool DoCanPrevious() override { return !FBusy; }
  bool DoCanNext() override { return !FBusy && FBackupDone; }
  bool DoCanClose() override { return !FBusy; }
  void DoEnterPage() override;
  void DoLeavePage() override;

 private:
  void btnStartBackupClick();

  // The run's view of this page: memLog, the progress bar, questions.
  std::unique_ptr<TPageRunObserver> FObserver;

  // Made at the first run, once the page has its store; kept for the page's life.
  std::unique_ptr<TBackupRun> FRun;
};

}  // namespace drak::ui
