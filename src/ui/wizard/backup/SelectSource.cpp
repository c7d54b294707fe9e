// TfrmWizardBackupSelectSource: the backup source page.
#include "ui/wizard/backup/SelectSource.h"

namespace drak::ui {

TfrmWizardBackupSelectSource::TfrmWizardBackupSelectSource(QWidget* parent) : TfrmWizardBackupBase(QStringLiteral("Selecteer een installatie"), parent) {}

}  // namespace drak::ui
