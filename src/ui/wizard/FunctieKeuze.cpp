// TfrmWizardFunctieKeuze: the choice page.
#include "ui/wizard/FunctieKeuze.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/Widgets.h"

namespace drak::ui {

namespace {
// Offers three radio buttons, each with a clickable description, and keeps the choice as a number
// in Globals under "Functie". The tag property ties the parts together: a clicked label finds its
// button by tag and checks it, and the button's toggled signal then stores that tag. On entering
// the page the path runs the other way, from the stored number to the button.
const char* const kTag = "tag";
const char* const kFunctie = "Functie";
}  // namespace

TfrmWizardFunctieKeuze::TfrmWizardFunctieKeuze(IWizardHost& host, QWidget* parent)
    : TfrmWizardBase(host, QStringLiteral("Maak een keuze"), parent) {
  cxLabel1 = new QLabel(QStringLiteral("Maak een keuze uit een van de volgende mogelijkheden:"),
                        gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->adjustSize();
  cxLabel1->move(24, 24);

  struct Option {
    QRadioButton*& button;
    const char* buttonName;
    QRect buttonRect;
    QString caption;
    TClickLabel*& label;
    const char* labelName;
    QPoint labelPos;
    QString description;
  };
  // The button and label fields are references to the page's member pointers, so the loop below
  // fills those members even though the table is const.
  const Option options[] = {
      {rbBackup, "rbBackup", QRect(56, 56, 233, 17), QStringLiteral("Maak een backup"), cxLabel2,
       "cxLabel2", QPoint(75, 71),
       QStringLiteral("Maak een backup van een bestaande installatie. Backups kunnen worden "
                      "teruggeladen, of worden gebruikt om te migreren naar een andere "
                      "computer.")},
      {rbRestore, "rbRestore", QRect(56, 126, 233, 17), QStringLiteral("Zet een backup terug"),
       cxLabel3, "cxLabel3", QPoint(75, 143),
       QStringLiteral("Gebruik deze optie om een backup terug te zetten. Een backup terugzetten "
                      "kan enkel op de machine waar de backup oorspronkelijk gemaakt is. "
                      "Gebruik anders de laatste optie; Migreren.")},
      {rbMigrate, "rbMigrate", QRect(56, 198, 297, 17),
       QStringLiteral("Migreren van data uit een backup naar deze computer"), cxLabel4, "cxLabel4",
       QPoint(75, 215),
       QStringLiteral("Gebruik deze optie om een backup op een andere computer terug te zetten. "
                      "Zorg er voor dat op de nieuwe computer een schone en lege installatie "
                      "aanwezig is.")},
  };

  // Tags follow the table order and must agree with ButtonForTag: the first row gets 1, which is
  // rbBackup. Reordering the rows alone would store the wrong function code.
  int tag = 1;
  for (const Option& o : options) {
    o.button = new QRadioButton(o.caption, gbContent);
    o.button->setObjectName(o.buttonName);
    o.button->setGeometry(o.buttonRect);
    o.button->setProperty(kTag, tag);
    // A button runs its click handler only when it becomes selected, by the user or by code.
    QRadioButton* button = o.button;
    connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
      if (checked) rbMigrateClick(button);
    });

    o.label = new TClickLabel(o.description, gbContent);
    o.label->setObjectName(o.labelName);
    o.label->setWordWrap(true);
    o.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    o.label->setGeometry(QRect(o.labelPos, QSize(398, 49)));
    o.label->setProperty(kTag, tag);
    // The lambda takes a copy of the pointer, because the table and its rows are gone once the
    // constructor returns.
    TClickLabel* label = o.label;
    connect(label, &TClickLabel::clicked, this, [this, label] { cxLabel2Click(label); });
    ++tag;
  }
  setTabOrder(rbBackup, rbRestore);
  setTabOrder(rbRestore, rbMigrate);
}

bool TfrmWizardFunctieKeuze::DoCanNext() {
  return rbBackup->isChecked() || rbRestore->isChecked() || rbMigrate->isChecked();
}

// With nothing stored, the buttons stay as they are. A stored 2 checks rbRestore, and if that
// changes its state, toggled writes the same 2 back. A number outside 1 to 3 clears the choice.
void TfrmWizardFunctieKeuze::DoEnterPage() {
  if (!Globals || !Globals->ItemExists(kFunctie)) return;
  if (QRadioButton* button = ButtonForTag(Globals->GetIntegerItem(kFunctie)))
    button->setChecked(true);
  else
    ClearChoice();
}

// Without Globals the button still shows as selected, but nothing is stored.
void TfrmWizardFunctieKeuze::rbMigrateClick(QObject* Sender) {
  if (!Globals || !Sender) return;
  Globals->SetIntegerItem(kFunctie, Sender->property(kTag).toInt());
}

// Only checks the button and leaves storing to its toggled signal; if the button is already
// checked, no signal follows and nothing is written.
void TfrmWizardFunctieKeuze::cxLabel2Click(QObject* Sender) {
  if (!Sender) return;
  if (QRadioButton* button = ButtonForTag(Sender->property(kTag).toInt())) button->setChecked(true);
}

QRadioButton* TfrmWizardFunctieKeuze::ButtonForTag(int tag) const {
  switch (tag) {
    case 1:
      return rbBackup;
    case 2:
      return rbRestore;
    case 3:
      return rbMigrate;
    default:
      return nullptr;
  }
}

void TfrmWizardFunctieKeuze::ClearChoice() {
  // Auto-exclusive buttons refuse to be cleared one by one; none of this is a selection, so
  // no click handler runs and the store is left alone.
  for (QRadioButton* b : {rbBackup, rbRestore, rbMigrate}) {
    const QSignalBlocker block(b);
    b->setAutoExclusive(false);
    b->setChecked(false);
    // Exclusivity has to come back, or several buttons could be selected at once.
    b->setAutoExclusive(true);
  }
}

}  // namespace drak::ui
