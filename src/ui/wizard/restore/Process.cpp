// TfrmWizardRestoreProcess: the restore run page.
#include "ui/wizard/restore/Process.h"

#include <QLabel>
#include <QPushButton>

#include "core/Cursor.h"
#include "core/RestoreRun.h"
#include "ui/AppConfig.h"

namespace drak::ui {

TfrmWizardRestoreProcess::TfrmWizardRestoreProcess(QWidget* parent)
    : TfrmWizardRestoreBase(QStringLiteral("Uitvoeren van gegevensherstel"), parent) {
  cxLabel1 = new QLabel(QStringLiteral("Druk op de knop om het herstel te starten."), gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  btnStartBackup = new QPushButton(QStringLiteral("Start herstellen"), gbContent);
  btnStartBackup->setObjectName("btnStartBackup");
  btnStartBackup->setGeometry(24, 47, 97, 25);
  connect(btnStartBackup, &QPushButton::clicked, this, [this] { btnStartBackupClick(); });

  cxLabel2 = new QLabel(QStringLiteral("Activiteiten:"), gbContent);
  cxLabel2->setObjectName("cxLabel2");
  cxLabel2->move(24, 81);
  cxLabel2->adjustSize();

  memLog = CreateActivityLog(gbContent);
  FObserver = std::make_unique<TPageRunObserver>(*this, memLog);
}

TfrmWizardRestoreProcess::~TfrmWizardRestoreProcess() = default;

void TfrmWizardRestoreProcess::DoEnterPage() {
  FBusy = false;
  FRestoreDone = false;
}

void TfrmWizardRestoreProcess::DoLeavePage() { FBusy = false; }

void TfrmWizardRestoreProcess::btnStartBackupClick() {
  if (FBusy || !Globals) return;
  if (!FRun) {
    RunContext context;
    context.passwordPrefix = AppConfig().passwordPrefix;
    FRun = std::make_unique<TRestoreRun>(*Globals, *FObserver, std::move(context));
  }

  // Puts the page back in its idle state however the run ends.
  struct Idle {
    TfrmWizardRestoreProcess* page;
    ~Idle() {
      page->FBusy = false;
      page->btnStartBackup->setEnabled(true);
    }
  };

  btnStartBackup->setEnabled(false);
  ScopedHourglass hourglass;
  FBusy = true;
  Idle idle{this};
  ProcessMessages();
  // Execute reports every error of the run as its "FOUT:" log line and answers false.
  if (FRun->Execute()) FRestoreDone = true;
}

}  // namespace drak::ui
