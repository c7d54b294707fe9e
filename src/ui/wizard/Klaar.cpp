// TfrmWizardEinde: the end page.
#include "ui/wizard/Klaar.h"

#include <QPlainTextEdit>

#include "ui/Widgets.h"

namespace drak::ui {

TfrmWizardEinde::TfrmWizardEinde(QWidget* parent)
    : TfrmWizardBase(QStringLiteral("Klaar!"), parent) {
  cxMemo1 = CreatePageMemo(
      gbContent, QRect(24, 24, 601, 265),
      {QStringLiteral("De operatie is afgerond. "), QString(), QString(),
       QStringLiteral("Klik op Sluiten om de Migratie & Backup Tool af te sluiten.")});
}

}  // namespace drak::ui
