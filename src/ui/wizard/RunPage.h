// TfrmWizardRunPage: what the backup and the restore run pages share: the start button, the
// activity log, the start handler, and the sink the run reports to.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "core/run/RunSink.h"
#include "ui/wizard/Base.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace drak {
class TBackupRun;
class TRestoreRun;
}  // namespace drak

namespace drak::ui {

// A run's reports on its page: log lines into the memo (the newest in view); the window's
// progress bar on show while a part of the run reports less than its total, with that total as
// its range, and hidden when the total is reached; pumps through the window.
class TPageRunSink final : public IRunSink {
 public:
  TPageRunSink(IWizardHost& host, QPlainTextEdit* memo) : FHost(host), FMemo(memo) {}

  void LogLine(const std::string& line) override;
  void Progress(double done, double total) override;
  void Pump() override { FHost.ProcessMessages(); }
  // The run is over: a bar that it left on show (it failed halfway) is hidden.
  void EndRun();

 private:
  IWizardHost& FHost;
  QPlainTextEdit* FMemo;
  bool FShown = false;
  double FTotal = 0;  // the bar's range while it is on show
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
  std::unique_ptr<TPageRunSink> FSink;
  std::unique_ptr<TRun> FRun;
};

}  // namespace drak::ui
