// TfrmWizardRestoreStart: the restore start page.
#include "ui/wizard/restore/Start.h"

#include <QPlainTextEdit>

#include "ui/Widgets.h"

namespace drak::ui {

// Fills the first page of a restore with fixed Dutch text and nothing else: only data comes back,
// only on the same machine, and the existing databases are replaced. The page stores no choice,
// and its DoSkipPage skips it unless FunctionCode() is 2.
TfrmWizardRestoreStart::TfrmWizardRestoreStart(IWizardHost& host, QWidget* parent)
    : TfrmWizardRestoreBase(host, QStringLiteral("Gegevens herstellen"), parent) {
  // Empty QString() entries separate the paragraphs. Adjacent literals inside one QStringLiteral
  // join into one entry, while "  teruggezet." is an entry of its own.
  cxMemo1 = CreatePageMemo(
      gbContent, QRect(24, 24, 601, 265),
      {QStringLiteral("U heeft gekozen om een backup van de data terug te zetten."),
       QStringLiteral("Er zijn een aantal voorwaarden om rekening mee te houden. "),
       QStringLiteral("Deze voorwaarden zijn:"), QString(),
       QStringLiteral("  Enkel de data kan worden teruggezet. "),
       QStringLiteral("  Deze tool maakt geen backup van de applicatie zelf."), QString(),
       QStringLiteral("  De backup kan enkel op dezelfde machine worden teruggezet. "),
       QStringLiteral("  Gebruik de migratie mogelijkheid indien het op een andere computer "
                      "moet worden"),
       QStringLiteral("  teruggezet."), QString(),
       QStringLiteral("  Deze tool zal alle bestaande databases vervangen met de databases uit "
                      "de backup!"),
       QString(), QString(),
       QStringLiteral("Selecteer op de volgende schermen de juiste installatie en het correcte "
                      "backup bestand.")});
}

}  // namespace drak::ui
