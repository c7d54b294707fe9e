// TfrmWizardBackupProcess: the backup run page.
#include "ui/wizard/backup/Process.h"

namespace drak::ui {

TfrmWizardBackupProcess::TfrmWizardBackupProcess(IWizardHost& host, QWidget* parent)
    : TfrmWizardRunPage(
          host, {"Uitvoeren backup", "Druk op de knop om de backup te starten.", "Start backup"},
          parent) {}

}  // namespace drak::ui
