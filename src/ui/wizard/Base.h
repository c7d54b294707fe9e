// TfrmWizardBase: what every wizard page is, and the helpers that reach the main window.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include "core/Globals.h"

namespace drak::ui {

// The main window's services for the pages (the main window implements them).
class IWizardHost {
 public:
  virtual ~IWizardHost() = default;
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  virtual void SetProgressRange(double Min, double Max) = 0;
  virtual void SetProgressPosition(double Value) = 0;
  virtual void ShowPopup(const QString& Message, const QString& Title) = 0;
  virtual void HidePopup() = 0;
  // Executes actVolgende: brings its enabled state up to date, then runs GoNext if enabled.
  virtual void ExecuteNext() = 0;
  // Lets the window handle its pending messages once.
  virtual void ProcessMessages() = 0;
  // While the current page's LeavePage runs: whether the move goes back to an earlier page.
  virtual bool LeavingBackward() const { return false; }
};

// The application's main window as the pages find it; set by the main window itself.
IWizardHost* WizardHost();
void SetWizardHost(IWizardHost* host);

// A page: a form of 645 x 316 that is never shown itself; its content lies in gbContent, which
// the main window moves into its page host while the page is current.
class TfrmWizardBase : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmWizardBase(const QString& caption, QWidget* parent = nullptr);

  // The calls the main window uses; each runs the overridable operation behind it.
  bool CanPrevious() { return DoCanPrevious(); }
  bool CanNext() { return DoCanNext(); }
  bool CanClose() { return DoCanClose(); }
  bool SkipPage() { return DoSkipPage(); }
  void InitPage() { DoInitPage(); }
  void EnterPage() { DoEnterPage(); }
  void LeavePage() { DoLeavePage(); }

  QString Caption() const { return windowTitle(); }
  QFrame* gbContent = nullptr;
  TGlobals* Globals = nullptr;

  // Helpers, forwarding to the main window.
  void HidePopup();
  void HideProgress();
  void ExecuteNext();
  void SetProgressPosition(double Value);
  void SetProgressRange(double Min, double Max);
  void ShowPopup(const QString& Message, const QString& Title);
  void ShowProgress();
  void ProcessMessages();

 protected:
  virtual bool DoCanPrevious() { return true; }
  virtual bool DoCanNext() { return true; }
  virtual bool DoCanClose() { return true; }
  virtual bool DoSkipPage() { return false; }
  virtual void DoInitPage() {}
  virtual void DoEnterPage() {}
  virtual void DoLeavePage() {}

  // The function code under "Functie" (an absent key reads as 1, as every absent key does).
  int FunctionCode() const;
};

}  // namespace drak::ui
