// TfrmWizardBase: what every wizard page is, and the host through which it reaches the window.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include "core/Globals.h"

class QLabel;

namespace drak::ui {

// What the main window offers the pages. It hands itself to every page it makes.
class IWizardHost {
 public:
  virtual ~IWizardHost() = default;
  // Each of these pumps the window's messages before it returns; SetProgressPosition at most
  // once per 25 ms.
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
  // Lets the window handle its pending messages while a folder is measured, at most once per
  // 50 ms.
  virtual void ProcessMessagesWhileMeasuring() = 0;
  // While the current page's LeavePage runs: whether the move goes back to an earlier page.
  virtual bool LeavingBackward() const = 0;
};

// A page: a form of 645 x 316 that is never shown itself; its content lies in gbContent, which
// the main window moves into its page host while the page is current.
class TfrmWizardBase : public QWidget {
  Q_OBJECT
 public:
  TfrmWizardBase(IWizardHost& host, const QString& caption, QWidget* parent = nullptr);

  // The calls the main window uses; each runs the overridable operation behind it. A busy page
  // refuses to be left or closed, whatever the operation answers, and entering or leaving a
  // page ends its busy state.
  bool CanPrevious() { return !FBusy && DoCanPrevious(); }
  bool CanNext() { return !FBusy && DoCanNext(); }
  bool CanClose() { return !FBusy && DoCanClose(); }
  bool SkipPage() { return DoSkipPage(); }
  void InitPage() { DoInitPage(); }
  void EnterPage() {
    FBusy = false;
    DoEnterPage();
  }
  void LeavePage() {
    FBusy = false;
    DoLeavePage();
  }

  QString Caption() const { return windowTitle(); }
  QFrame* gbContent = nullptr;
  TGlobals* Globals = nullptr;

  // The page is working (a search, a measure, a run) and pumps the window's messages meanwhile.
  bool Busy() const { return FBusy; }

 protected:
  virtual bool DoCanPrevious() { return true; }
  virtual bool DoCanNext() { return true; }
  virtual bool DoCanClose() { return true; }
  virtual bool DoSkipPage() { return false; }
  virtual void DoInitPage() {}
  virtual void DoEnterPage() {}
  virtual void DoLeavePage() {}

  IWizardHost& Host() const { return FHost; }

  // The function code under "Functie" (an absent key reads as 1, as every absent key does).
  int FunctionCode() const;

  bool FBusy = false;

 private:
  IWizardHost& FHost;
};

// Sets a flag for its lifetime and puts back the value found on entry, also when an error
// passes.
class TScopedFlag {
 public:
  explicit TScopedFlag(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
  ~TScopedFlag() { FFlag = FOld; }
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

// Disables a widget for its lifetime and enables it again, also when an error passes.
class TScopedDisabled {
 public:
  explicit TScopedDisabled(QWidget* widget) : FWidget(widget) { FWidget->setEnabled(false); }
  ~TScopedDisabled() { FWidget->setEnabled(true); }
  TScopedDisabled(const TScopedDisabled&) = delete;
  TScopedDisabled& operator=(const TScopedDisabled&) = delete;

 private:
  QWidget* FWidget;
};

// A label at a fixed place of a page, as large as its text.
QLabel* CreatePageLabel(QWidget* parent, const char* name, const QString& text, int left, int top);

}  // namespace drak::ui
