// TfrmWizardRestoreSelectSourceBackup: the backup file selection page.
#include "ui/wizard/restore/SelectSourceBackup.h"

namespace drak::ui {

TfrmWizardRestoreSelectSourceBackup::TfrmWizardRestoreSelectSourceBackup(QWidget* parent) : TfrmWizardRestoreBase(QStringLiteral("Selecteer het backupbestand"), parent) {}

}  // namespace drak::ui
