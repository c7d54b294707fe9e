// TfrmWizardRestoreProcess: the restore run page.
#include "ui/wizard/restore/Process.h"

namespace drak::ui {

TfrmWizardRestoreProcess::TfrmWizardRestoreProcess(QWidget* parent) : TfrmWizardRestoreBase(QStringLiteral("Uitvoeren van gegevensherstel"), parent) {}

}  // namespace drak::ui
