// TfrmWizardRestoreProcess: the restore run page.
#include "ui/wizard/restore/Process.h"

namespace drak::ui {

// Passes the three texts of the restore run to TfrmWizardRunPage, which is instantiated for
// TRestoreRun and provides the rest.
TfrmWizardRestoreProcess::TfrmWizardRestoreProcess(IWizardHost& host, QWidget* parent)
    : TfrmWizardRunPage(host,
                        {"Uitvoeren van gegevensherstel",
                         "Druk op de knop om het herstel te starten.", "Start herstellen"},
                        parent) {}

}  // namespace drak::ui
