// TfrmWizardEinde: the end page.
#include "ui/wizard/Klaar.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTextOption>
#include <cstdint>
#include <exception>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/restore/RestorePoint.h"
#include "core/run/RunSink.h"
#include "platform/Platform.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"
#include "ui/Widgets.h"

namespace drak::ui {

namespace {

const QStringList& EndLines() {
  static const QStringList lines = {
      QStringLiteral("De operatie is afgerond. "), QString(), QString(),
      QStringLiteral("Klik op Sluiten om de Migratie & Backup Tool af te sluiten.")};
  return lines;
}

// A folder as one word of a POSIX shell command line: as it is when nothing in it means
// anything to the shell, else in single quotes.
QString ShellWord(const QString& text) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
  if (plain.match(text).hasMatch()) return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A folder as one word for cmd.exe and the program's own argument rules: in double quotes
// when it holds a blank or a character cmd.exe acts on. Inside quotes the backslashes before
// the closing quote are doubled, or the quote would be taken as part of the folder.
QString CmdWord(const QString& text) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:\\\\+=,@-]+$"));
  if (plain.match(text).hasMatch()) return text;
  qsizetype trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == QLatin1Char('\\'))
    ++trailing;
  return QLatin1Char('"') + text + QString(trailing, QLatin1Char('\\')) + QLatin1Char('"');
}

const QString kUndoButtonText = QStringLiteral("Herstel ongedaan maken");

// Where the files that a restore into dataFolder replaced are kept, and how to undo it.
QString RestorePointSentence(const QString& restorePoint, const QString& dataFolder) {
  return QStringLiteral(
             "De bestanden die het terugzetten heeft vervangen, zijn bewaard in de map \"%1\"; "
             "met de knop \"%2\" of het commando %3 maakt u het terugzetten ongedaan.")
      .arg(restorePoint, kUndoButtonText, UndoCommandLine(dataFolder, platform::PathDelim));
}

// The name of a restore point from its folder ("…/DRAK-herstelpunt/<name>/").
std::string PointName(const std::string& folder) {
  std::string f = folder;
  while (!f.empty() && (f.back() == '/' || f.back() == platform::PathDelim)) f.pop_back();
  const std::size_t slash = f.find_last_of(std::string("/") + platform::PathDelim);
  return slash == std::string::npos ? f : f.substr(slash + 1);
}

// Log lines of the undo, time-stamped as the run pages' lines, at the end of the memo.
class TMemoSink final : public IRunSink {
 public:
  explicit TMemoSink(QPlainTextEdit* memo) : FMemo(memo) {}
  void LogLine(const std::string& line) override {
    FMemo->appendPlainText(QString::fromStdString(line));
  }
  void Progress(double, double) override {}
  void Pump() override {}

 private:
  QPlainTextEdit* FMemo;
};

}  // namespace

QString UndoCommandLine(const QString& dataFolder, char pathDelim) {
  return QStringLiteral("drak-cli undo --target ") +
         (pathDelim == '\\' ? CmdWord(dataFolder) : ShellWord(dataFolder));
}

TfrmWizardEinde::TfrmWizardEinde(IWizardHost& host, QWidget* parent)
    : TfrmWizardBase(host, QStringLiteral("Klaar!"), parent) {
  cxMemo1 = CreatePageMemo(gbContent, QRect(24, 24, 601, 265), EndLines());
  // A long folder name wraps instead of running off the page.
  cxMemo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  btnUndo = new QPushButton(kUndoButtonText, gbContent);
  btnUndo->setObjectName("btnUndo");
  btnUndo->setGeometry(445, 290, 180, 24);
  btnUndo->setAutoDefault(false);
  btnUndo->hide();
  QObject::connect(btnUndo, &QPushButton::clicked, this, [this] { btnUndoClick(); });
}

void TfrmWizardEinde::DoEnterPage() {
  QStringList lines = EndLines();
  const int function = FunctionCode();
  bool undoable = false;
  // Absent names read as "1": both keys are tested first.
  if ((function == 2 || function == 3) && Globals->ItemExists("RestorePointFolder") &&
      Globals->ItemExists("TargetFolder")) {
    const QString point = QString::fromStdString(Globals->GetStringItem("RestorePointFolder"));
    if (!point.isEmpty()) {
      lines << QString()
            << RestorePointSentence(point,
                                    QString::fromStdString(Globals->GetStringItem("TargetFolder")));
      undoable = true;
    }
  }
  cxMemo1->setPlainText(lines.join(QLatin1Char('\n')));
  btnUndo->setVisible(undoable);
  btnUndo->setEnabled(undoable);
}

void TfrmWizardEinde::btnUndoClick() {
  if (FBusy || !Globals) return;
  const std::string dataFolder = Globals->GetStringItem("TargetFolder");
  const std::string point = Globals->GetStringItem("RestorePointFolder");
  if (dataFolder.empty() || point.empty()) return;
  if (!AskYesNo(QStringLiteral("Wilt u het terugzetten van de backup ongedaan maken? De "
                               "bestanden die het heeft vervangen, worden teruggezet en de "
                               "bestanden die het heeft toegevoegd, worden verwijderd."),
                QStringLiteral("Bevestig"), TMsgIcon::Question))
    return;
  std::exception_ptr failure;
  {
    // The window refuses to close meanwhile; the button is off until the undo is over.
    const TScopedFlag busy(FBusy);
    const TScopedDisabled disabled(btnUndo);
    const ScopedHourglass hourglass;
    Host().ProcessMessages();
    TMemoSink sink(cxMemo1);
    const RunContext context = AppRunContext();
    std::uint32_t lastPumpTick = 0;
    TRunLog log(sink, context, lastPumpTick);
    cxMemo1->appendPlainText(QString());
    try {
      UndoRestorePoint(dataFolder, PointName(point),
                       [&log](const std::string& line) { log.Log(line); });
    } catch (const std::exception& e) {
      log.LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
      failure = std::current_exception();
    }
  }
  if (failure) {
    ShowException(failure);
    return;
  }
  // Undone: the point is no longer the way back, and the button goes.
  Globals->SetStringItem("RestorePointFolder", "");
  btnUndo->hide();
}

}  // namespace drak::ui
