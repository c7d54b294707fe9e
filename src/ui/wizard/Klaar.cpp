// TfrmWizardEinde: the end page.
#include "ui/wizard/Klaar.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTextOption>

#include "ui/Widgets.h"

namespace drak::ui {

namespace {

const QStringList& EndLines() {
  static const QStringList lines = {
      QStringLiteral("De operatie is afgerond. "), QString(), QString(),
      QStringLiteral("Klik op Sluiten om de Migratie & Backup Tool af te sluiten.")};
  return lines;
}

// A folder as one word of a shell command line: as it is when nothing in it means anything to
// the shell, else in single quotes.
QString ShellWord(const QString& text) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
  if (plain.match(text).hasMatch()) return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Where the files that a restore into dataFolder replaced are kept, and how to undo it.
QString RestorePointSentence(const QString& restorePoint, const QString& dataFolder) {
  return QStringLiteral(
             "De bestanden die het terugzetten heeft vervangen, zijn bewaard in de map \"%1\"; "
             "met het commando drak-cli undo --target %2 maakt u het terugzetten ongedaan.")
      .arg(restorePoint, ShellWord(dataFolder));
}

}  // namespace

TfrmWizardEinde::TfrmWizardEinde(QWidget* parent)
    : TfrmWizardBase(QStringLiteral("Klaar!"), parent) {
  cxMemo1 = CreatePageMemo(gbContent, QRect(24, 24, 601, 265), EndLines());
  // A long folder name wraps instead of running off the page.
  cxMemo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TfrmWizardEinde::DoEnterPage() {
  QStringList lines = EndLines();
  const int function = FunctionCode();
  // Absent names read as "1": both keys are tested first.
  if ((function == 2 || function == 3) && Globals->ItemExists("RestorePointFolder") &&
      Globals->ItemExists("TargetFolder")) {
    const QString point = QString::fromStdString(Globals->GetStringItem("RestorePointFolder"));
    if (!point.isEmpty()) {
      lines << QString()
            << RestorePointSentence(point,
                                    QString::fromStdString(Globals->GetStringItem("TargetFolder")));
    }
  }
  cxMemo1->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace drak::ui
