// TfrmWizardBackupStart: the backup start page.
#include "ui/wizard/backup/Start.h"

#include <QPlainTextEdit>

#include "ui/Widgets.h"

namespace drak::ui {

// Shows a fixed text in a memo inside gbContent: what the backup contains, what it can be used
// for, and that putting it back needs a clean installation. The constructor does all the work, and
// no page hook is overridden here, so entering, leaving and skipping follow the base class. The
// strings are passed in reading order, with empty ones between the paragraphs.
TfrmWizardBackupStart::TfrmWizardBackupStart(IWizardHost& host, QWidget* parent)
    : TfrmWizardBackupBase(host, QStringLiteral("Backup maken"), parent) {
  cxMemo1 = CreatePageMemo(
      gbContent, QRect(24, 24, 601, 265),
      {QStringLiteral("U heeft gekozen om een backup te maken van de data."),
       QStringLiteral("De backup zal al uw ingevoerde gegevens, alle documenten en communicatie "
                      "berichten en de licentie."),
       QString(),
       QStringLiteral("Deze backup kan worden gebruikt voor het migreren naar een andere "
                      "computer of "),
       QStringLiteral("om de data op deze computer terug te zetten. "), QString(), QString(),
       QString(), QStringLiteral("Let op: de backup bevat niets van de applicatie onderdelen, "),
       QStringLiteral(
           "om een backup terug te zetten is een schone installatie van Quarn benodigd."),
       QString(), QString(), QString(),
       QStringLiteral("Selecteer op de volgende pagina de juiste installatie (indien er meerdere "
                      "aanwezig zijn).")});
}

}  // namespace drak::ui
