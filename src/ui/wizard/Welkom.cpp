// TfrmWizardWelkom: the welcome page.
#include "ui/wizard/Welkom.h"

#include <QPlainTextEdit>

#include "ui/AppConfig.h"
#include "ui/Utility.h"
#include "ui/Widgets.h"

namespace drak::ui {

// Shows the fixed welcome text with two captions below it, each above a link. A click on a link
// runs its handler, which passes an address from AppConfig to ShellOpen. The FAQ link displays its
// own address, while the installer link displays a caption instead.
TfrmWizardWelkom::TfrmWizardWelkom(IWizardHost& host, QWidget* parent)
    : TfrmWizardBase(host, QStringLiteral("Welkom"), parent) {
  cxMemo1 = CreatePageMemo(
      gbContent, QRect(24, 24, 601, 177),
      {QStringLiteral("Welkom bij de Migratie & Backup Tool."), QString(),
       QStringLiteral("Met deze tool is het mogelijk:"),
       QStringLiteral("- een backup te maken van al uw data"),
       QStringLiteral("- een backup terug te zetten "),
       QStringLiteral("- om te migreren naar een andere computer"), QString(), QString(),
       QStringLiteral(
           "Deze wizard is ontworpen om het process zo snel en gemakkelijk mogelijk te maken."),
       QString(), QString(),
       QStringLiteral("Mocht u toch nog vragen hebben, of ergens op vastlopen, "),
       QStringLiteral("bezoek dan onze website of neem dan contact op met onze helpdesk."),
       QString(), QString()});

  cxLabel1 =
      new QLabel(QStringLiteral("Kijk ook op onze veel gestelde vragen pagina's:"), gbContent);
  cxLabel2 = new QLabel(QStringLiteral("Voor de laatste versie van de installatie:"), gbContent);
  cxLabel3 = new TLinkLabel(QString::fromStdString(AppConfig().faqAddress), gbContent);
  cxLabel4 = new TLinkLabel(QStringLiteral("Download de Quarn Installer"), gbContent);

  // The table copies the label pointers, so all four labels must exist before it. The captions
  // stand at 248 and their links 20 lower at 268, in columns at 24 and 376.
  const struct {
    QLabel* label;
    const char* name;
    int left, top;
  } labels[] = {{cxLabel1, "cxLabel1", 24, 248},
                {cxLabel2, "cxLabel2", 376, 248},
                {cxLabel3, "cxLabel3", 24, 268},
                {cxLabel4, "cxLabel4", 376, 268}};
  for (const auto& l : labels) {
    l.label->setObjectName(l.name);
    l.label->setAttribute(Qt::WA_TranslucentBackground);
    // No layout manages these labels, so each takes its size from its text. An FAQ address wider
    // than 352 pixels (376 - 24) would run into cxLabel4 on the same row.
    l.label->adjustSize();
    l.label->move(l.left, l.top);
  }

  connect(cxLabel3, &TLinkLabel::clicked, this, [this] { cxLabel3Click(); });
  connect(cxLabel4, &TLinkLabel::clicked, this, [this] { cxLabel4Click(); });
}

// The address is read again at the click, from the same setting that supplied the link's text.
void TfrmWizardWelkom::cxLabel3Click() {
  TUtility::ShellOpen(QString::fromStdString(AppConfig().faqAddress), SW_SHOW);
}

void TfrmWizardWelkom::cxLabel4Click() {
  TUtility::ShellOpen(QString::fromStdString(AppConfig().installerAddress), SW_SHOW);
}

}  // namespace drak::ui
