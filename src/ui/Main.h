// TfrmMain: the wizard's one window. It owns the settings store and the twelve pages, moves
// between them, and offers the pages a progress bar and a popup panel.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Globals.h"
#include "ui/wizard/Base.h"

class QAction;
class QCloseEvent;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace drak::ui {

class TElidedLabel;

// The millisecond tick count that SetProgressPosition reads; tests install their own clock.
// An empty function puts the system tick count back.
void SetProgressTickSource(std::function<std::uint32_t()> tick);

class TfrmMain : public QWidget, public IWizardHost {
  Q_OBJECT
 public:
  // Makes the pages of the wizard, in list order, owned by `owner`.
  using PageFactory = std::function<std::vector<TfrmWizardBase*>(QWidget* owner)>;

  // Without a factory the window builds the twelve pages of the wizard.
  explicit TfrmMain(PageFactory pages = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Regions, top to bottom.
  QWidget* cxImage1 = nullptr;
  QFrame* cxGroupBox1 = nullptr;
  TElidedLabel* lblTitel = nullptr;
  QFrame* PageHolder = nullptr;
  QFrame* cxGroupBox3 = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QFrame* cxGroupBox2 = nullptr;
  QPushButton* btnVorige = nullptr;
  QPushButton* btnVolgende = nullptr;
  QPushButton* btnSluiten = nullptr;

  QAction* actVolgende = nullptr;
  QAction* actVorige = nullptr;
  QAction* actSluiten = nullptr;

  // The popup panel; none until the first ShowPopup.
  QFrame* gbPopupPanel = nullptr;
  QLabel* lblPopupTitle = nullptr;
  QLabel* lblPopupMessage = nullptr;

  const std::vector<TfrmWizardBase*>& Pages() const { return FPages; }
  int PageIndex() const { return FPageIndex; }
  TfrmWizardBase* CurrentPage() const { return FCurrentPage; }
  TGlobals& Globals() { return *FGlobals; }

  // Moves to the next or previous page that does not skip itself. They ask neither CanNext
  // nor CanPrevious (the actions' enabled states govern the buttons); reachable for tests.
  void GoNext();
  void GoPrevious();

  // Sets the enabled state of the three actions from the current page's answers.
  void ActionListUpdate();

  // IWizardHost
  void ShowProgress() override;
  void HideProgress() override;
  void SetProgressRange(double Min, double Max) override;
  void SetProgressPosition(double Value) override;
  void ShowPopup(const QString& Message, const QString& Title) override;
  void HidePopup() override;
  void ExecuteNext() override;
  void ProcessMessages() override;
  bool LeavingBackward() const override { return FLeavingBackward; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate(const PageFactory& pages);
  void BuildPages(const PageFactory& pages);
  void InitNavigation();
  void ShowCurrentPage(int index);
  void FormCloseQuery(bool& CanClose);
  // Asks the close question (unless it is open already) and closes the window after a Yes
  // that the current page allows. Every way of closing ends here.
  void RequestClose();

  void actVolgendeExecute();
  void actVorigeExecute();
  void actSluitenExecute();
  // What a button press or ExecuteNext does: update the enabled states, then run the action
  // only when it is enabled.
  void ExecuteAction(QAction* action);

  void CreatePopupPanel();
  void FreePopupPanel();

  void CreateControls();
  QPushButton* CreateButton(QAction* action, const char* name, int left);

  std::unique_ptr<TGlobals> FGlobals;
  std::vector<TfrmWizardBase*> FPages;
  int FPageIndex = -1;
  TfrmWizardBase* FCurrentPage = nullptr;
  bool FUpdating = false;
  bool FLeavingBackward = false;
  bool FCloseQuestionOpen = false;
  bool FCloseRequestPosted = false;
  // Set only while RequestClose closes the window after a Yes.
  bool FCloseAllowed = false;
};

}  // namespace drak::ui
