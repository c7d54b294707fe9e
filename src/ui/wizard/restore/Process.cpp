// TfrmWizardRestoreProcess: the restore run page.
#include "ui/wizard/restore/Process.h"

#include "core/RestoreRun.h"
#include "ui/AppConfig.h"

namespace drak::ui {

TfrmWizardRestoreProcess::TfrmWizardRestoreProcess(IWizardHost& host, QWidget* parent)
    : TfrmWizardRunPage(host, QStringLiteral("Uitvoeren van gegevensherstel"),
                        QStringLiteral("Druk op de knop om het herstel te starten."),
                        QStringLiteral("Start herstellen"), parent) {}

TfrmWizardRestoreProcess::~TfrmWizardRestoreProcess() = default;

bool TfrmWizardRestoreProcess::Run(IRunObserver& observer) {
  if (!FRun) FRun = std::make_unique<TRestoreRun>(*Globals, observer, AppRunContext());
  return FRun->Execute();
}

}  // namespace drak::ui
