// TfrmWizardRestoreTargetInstallation: the restore target page.
#pragma once

#include <memory>

#include "ui/wizard/restore/Base.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTreeWidget;

namespace drak::ui {

class TInstallList;

class TfrmWizardRestoreTargetInstallation : public TfrmWizardRestoreBase {
  Q_OBJECT
 public:
  explicit TfrmWizardRestoreTargetInstallation(QWidget* parent = nullptr);
  ~TfrmWizardRestoreTargetInstallation() override;

  QLabel* cxLabel1 = nullptr;
  QRadioButton* rbAuto = nullptr;
  QTreeWidget* lvInstalls = nullptr;
  QRadioButton* rbManual = nullptr;
  QLineEdit* edtInstallRoot = nullptr;
  QToolButton* edtInstallRootButton = nullptr;  // the ellipsis button inside edtInstallRoot
  QLabel* lblValidate = nullptr;

  bool Busy() const { return FBusy; }

 protected:
  bool DoCanPrevious() override { return !FBusy; }
  bool DoCanNext() override;
  bool DoCanClose() override { return !FBusy; }
  void DoEnterPage() override;
  void DoLeavePage() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lvInstallsEnter();
  void edtInstallRootEnter();
  void lvInstallsDblClick();
  void edtInstallRootPropertiesButtonClick();
  void edtInstallRootPropertiesChange();
  // Runs the installation search; posted by EnterPage so that it starts once the page shows.
  void FindInstallationsMessage();

  bool FBusy = false;
  bool FSearchPosted = false;
  std::unique_ptr<TInstallList> FList;
};

}  // namespace drak::ui
