// TfrmWizardRestoreProcess: the restore run page.
#pragma once

#include <memory>
#include <string>

#include "core/RunObserver.h"
#include "ui/wizard/restore/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak {
class TRestoreRun;
}

namespace drak::ui {

class TfrmWizardRestoreProcess : public TfrmWizardRestoreBase, public IRunObserver {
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

  // IRunObserver: the run's log, progress and question, on this page and the main window.
  void AppendLogLine(const std::string& line) override;
  void ProcessMessages() override { TfrmWizardRestoreBase::ProcessMessages(); }
  void ShowProgress() override { TfrmWizardRestoreBase::ShowProgress(); }
  void HideProgress() override { TfrmWizardRestoreBase::HideProgress(); }
  void SetProgressRange(double min, double max) override {
    TfrmWizardRestoreBase::SetProgressRange(min, max);
  }
  void SetProgressPosition(double value) override {
    TfrmWizardRestoreBase::SetProgressPosition(value);
  }
  bool AskWarningYesNo(const std::string& text) override;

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
  std::unique_ptr<TRestoreRun> FRun;  // created at the first run, kept for the page's life
};

}  // namespace drak::ui
