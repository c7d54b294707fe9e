// What the backup and the restore run pages share: the activity log and the run's observer.
#pragma once

#include <string>

#include "core/RunObserver.h"

class QPlainTextEdit;
class QWidget;

namespace drak::ui {

class TfrmWizardBase;

// The page's activity log memLog at 24,100, 561 x 205: read-only, a vertical scroll bar, no
// word wrap.
QPlainTextEdit* CreateActivityLog(QWidget* parent);

// A run's view of its page: log lines into the memo (the newest in view), progress and pumping
// through the page helpers, questions through the dialog seam (caption "Bevestig", warning
// icon, No the default).
class TPageRunObserver final : public IRunObserver {
 public:
  TPageRunObserver(TfrmWizardBase& page, QPlainTextEdit* memo) : FPage(page), FMemo(memo) {}

  void AppendLogLine(const std::string& line) override;
  void ProcessMessages() override;
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(double min, double max) override;
  void SetProgressPosition(double value) override;
  bool AskWarningYesNo(const std::string& text) override;

 private:
  TfrmWizardBase& FPage;
  QPlainTextEdit* FMemo;
};

}  // namespace drak::ui
