// TfrmWizardBackupProcess: the backup run page.
#include "ui/wizard/backup/Process.h"

#include "core/BackupRun.h"
#include "ui/AppConfig.h"

namespace drak::ui {

TfrmWizardBackupProcess::TfrmWizardBackupProcess(IWizardHost& host, QWidget* parent)
    : TfrmWizardRunPage(host, QStringLiteral("Uitvoeren backup"),
                        QStringLiteral("Druk op de knop om de backup te starten."),
                        QStringLiteral("Start backup"), parent) {}

TfrmWizardBackupProcess::~TfrmWizardBackupProcess() = default;

bool TfrmWizardBackupProcess::Run(IRunObserver& observer) {
  if (!FRun) FRun = std::make_unique<TBackupRun>(*Globals, observer, AppRunContext());
  return FRun->Execute();
}

}  // namespace drak::ui
