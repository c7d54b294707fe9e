// TfrmWizardBackupProcess: the backup run page.
#include "ui/wizard/backup/Process.h"

namespace drak::ui {

TfrmWizardBackupProcess::TfrmWizardBackupProcess(QWidget* parent) : TfrmWizardBackupBase(QStringLiteral("Uitvoeren backup"), parent) {}

}  // namespace drak::ui
