// TfrmWizardBackupProcess: the backup run page.
#include "ui/wizard/backup/Process.h"

#include <QLabel>
#include <QPushButton>
#include <exception>

#include "core/BackupRun.h"
#include "core/Cursor.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"

namespace drak::ui {

TfrmWizardBackupProcess::TfrmWizardBackupProcess(QWidget* parent)
    : TfrmWizardBackupBase(QStringLiteral("Uitvoeren backup"), parent) {
  cxLabel1 = new QLabel(QStringLiteral("Druk op de knop om de backup te starten."), gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  btnStartBackup = new QPushButton(QStringLiteral("Start backup"), gbContent);
  btnStartBackup->setObjectName("btnStartBackup");
  btnStartBackup->setGeometry(24, 47, 97, 25);
  btnStartBackup->setAutoDefault(false);

  cxLabel2 = new QLabel(QStringLiteral("Activiteiten:"), gbContent);
  cxLabel2->setObjectName("cxLabel2");
  cxLabel2->move(24, 81);
  cxLabel2->adjustSize();

  memLog = CreateActivityLog(gbContent);
  FObserver = std::make_unique<TPageRunObserver>(*this, memLog);

  connect(btnStartBackup, &QPushButton::clicked, this, [this] { btnStartBackupClick(); });
}

TfrmWizardBackupProcess::~TfrmWizardBackupProcess() = default;

void TfrmWizardBackupProcess::DoEnterPage() {
  TfrmWizardBackupBase::DoEnterPage();
  FBusy = false;
  FBackupDone = false;
}

void TfrmWizardBackupProcess::DoLeavePage() {
  TfrmWizardBackupBase::DoLeavePage();
  FBusy = false;
}

void TfrmWizardBackupProcess::btnStartBackupClick() {
  if (FBusy) return;
  btnStartBackup->setEnabled(false);
  FBusy = true;
  std::exception_ptr unexpected;
  {
    ScopedHourglass hourglass;
    // The window disables navigation and closing before the run begins.
    TfrmWizardBackupBase::ProcessMessages();
    try {
      if (!FRun) {
        RunContext context;
        context.passwordPrefix = AppConfig().passwordPrefix;
        FRun = std::make_unique<TBackupRun>(*Globals, *FObserver, std::move(context));
      }
      if (FRun->Execute()) FBackupDone = true;
    } catch (...) {
      // Execute logs the run's own errors; whatever else escapes it is shown below, once the
      // page is usable again.
      unexpected = std::current_exception();
    }
  }
  FBusy = false;
  btnStartBackup->setEnabled(true);
  if (unexpected) {
    try {
      std::rethrow_exception(unexpected);
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
    }
  }
}

}  // namespace drak::ui
