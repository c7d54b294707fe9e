// TfrmWizardRestoreTargetInstallation: the restore target page.
#include "ui/wizard/restore/TargetInstallation.h"

namespace drak::ui {

TfrmWizardRestoreTargetInstallation::TfrmWizardRestoreTargetInstallation(QWidget* parent) : TfrmWizardRestoreBase(QStringLiteral("Installatie selecteren"), parent) {}

}  // namespace drak::ui
