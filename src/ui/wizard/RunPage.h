// TfrmWizardRunPage: what the backup and the restore run pages share: the start button, the
// activity log, the start handler, and the run's view of the page.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "core/RunObserver.h"
#include "ui/wizard/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak::ui {

// A run's view of its page: log lines into the memo (the newest in view), progress and pumping
// through the window, questions through the dialog seam (caption "Bevestig", warning icon, No
// the default).
class TPageRunObserver final : public IRunObserver {
 public:
  TPageRunObserver(IWizardHost& host, QPlainTextEdit* memo) : FHost(host), FMemo(memo) {}

  void AppendLogLine(const std::string& line) override;
  void ProcessMessages() override { FHost.ProcessMessages(); }
  void ShowProgress() override { FHost.ShowProgress(); }
  void HideProgress() override { FHost.HideProgress(); }
  void SetProgressRange(double min, double max) override { FHost.SetProgressRange(min, max); }
  void SetProgressPosition(double value) override { FHost.SetProgressPosition(value); }
  bool AskWarningYesNo(const std::string& text) override;

 private:
  IWizardHost& FHost;
  QPlainTextEdit* FMemo;
};

// A run page of one family (backup, or restore and migrate): the prompt cxLabel1, the start
// button btnStartBackup, "Activiteiten:" and the log memLog. The page makes and runs its own
// run; this base starts it, keeps the page busy meanwhile and remembers whether a run of this
// visit succeeded, which is what lets the user go on.
template <class TFamily>
class TfrmWizardRunPage : public TFamily {
 public:
  QLabel* cxLabel1 = nullptr;
  QPushButton* btnStartBackup = nullptr;
  QLabel* cxLabel2 = nullptr;
  QPlainTextEdit* memLog = nullptr;

 protected:
  TfrmWizardRunPage(IWizardHost& host, const QString& caption, const QString& prompt,
                    const QString& startCaption, QWidget* parent);

  // One run, on the settings as they are now. True when it succeeded; the run logs its own
  // errors as its "FOUT:" line.
  virtual bool Run(IRunObserver& observer) = 0;

  // A run during this visit of the page succeeded; a later failed run does not clear it.
  bool RunDone() const { return FRunDone; }

  bool DoCanNext() override { return FRunDone; }
  // Entering the page asks for a new run; the log keeps the lines of earlier ones.
  void DoEnterPage() override {
    TFamily::DoEnterPage();
    FRunDone = false;
  }

 private:
  void btnStartBackupClick();

  bool FRunDone = false;
  std::unique_ptr<TPageRunObserver> FObserver;
};

}  // namespace drak::ui
