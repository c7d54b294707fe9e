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

namespace drak {
class TBackupRun;
class TRestoreRun;
}  // namespace drak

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
  // A question with caption "Bevestig", a warning icon, Yes and No, No the default. True: Yes.
  bool AskWarningYesNo(const std::string& text);

 private:
  IWizardHost& FHost;
  QPlainTextEdit* FMemo;
};

// The texts of a run page.
struct TRunPageTexts {
  const char* caption;       // the page's title
  const char* prompt;        // cxLabel1
  const char* startCaption;  // btnStartBackup
};

// A run page of one family (backup, or restore and migrate) and one kind of run: the prompt
// cxLabel1, the start button btnStartBackup, "Activiteiten:" and the log memLog. The button
// runs TRun on the settings as they are at that moment; the page is busy meanwhile, and a run
// of this visit that succeeded lets the user go on. The run object is made at the first run,
// once the page has its store, and kept for the page's life.
template <class TFamily, class TRun>
class TfrmWizardRunPage : public TFamily {
 public:
  QLabel* cxLabel1 = nullptr;
  QPushButton* btnStartBackup = nullptr;
  QLabel* cxLabel2 = nullptr;
  QPlainTextEdit* memLog = nullptr;

 protected:
  TfrmWizardRunPage(IWizardHost& host, const TRunPageTexts& texts, QWidget* parent);
  ~TfrmWizardRunPage() override;

  // A run during this visit of the page succeeded; a later failed run does not clear it.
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
  std::unique_ptr<TRun> FRun;
};

}  // namespace drak::ui
