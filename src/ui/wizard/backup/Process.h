// TfrmWizardBackupProcess: the backup run page.
#pragma once

#include <memory>

#include "core/RunObserver.h"
#include "ui/wizard/backup/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak {
class TBackupRun;
}

namespace drak::ui {

class TfrmWizardBackupProcess : public TfrmWizardBackupBase, private IRunObserver {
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

  // IRunObserver
  void AppendLogLine(const std::string& line) override;
  void ProcessMessages() override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(double min, double max) override;
  void SetProgressPosition(double value) override;
  bool AskWarningYesNo(const std::string& text) override;

  // Made at the first run, once the page has its store; kept for the page's life.
  std::unique_ptr<TBackupRun> FRun;
};

}  // namespace drak::ui
