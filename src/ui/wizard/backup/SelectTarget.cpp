// TfrmWizardBackupSelectTarget: the backup target page.
#include "ui/wizard/backup/SelectTarget.h"

namespace drak::ui {

TfrmWizardBackupSelectTarget::TfrmWizardBackupSelectTarget(QWidget* parent) : TfrmWizardBackupBase(QStringLiteral("Bestemming"), parent) {}

}  // namespace drak::ui
