// TfrmWizardBackupProcess: the backup run page.
#include "ui/wizard/backup/Process.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <exception>

#include "core/BackupRun.h"
#include "core/Cursor.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"

namespace drak::ui {

TfrmWizardBackupProcess::TfrmWizardBackupProcess(QWidget* parent)
    : TfrmWizardBackupBase(QStringLiteral("Uitvoeren backup"), parent) {
  cxLabel1 = new QLabel(QStringLiteral("Druk op de knop om de backup te starten."), gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  btnStartBackup = new QPushButton(QStringLiteral("Start backup"), gbContent);
  btnStartBackup->setObjectName("btnStartBackup");
  btnStartBackup->setGeometry(24, 47, 97, 25);
  btnStartBackup->setAutoDefault(false);

  cxLabel2 = new QLabel(QStringLiteral("Activiteiten:"), gbContent);
  cxLabel2->setObjectName("cxLabel2");
  cxLabel2->move(24, 81);
  cxLabel2->adjustSize();

  memLog = new QPlainTextEdit(gbContent);
  memLog->setObjectName("memLog");
  memLog->setGeometry(24, 100, 561, 205);
  memLog->setReadOnly(true);
  memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  connect(btnStartBackup, &QPushButton::clicked, this, [this] { btnStartBackupClick(); });
}

TfrmWizardBackupProcess::~TfrmWizardBackupProcess() = default;

void TfrmWizardBackupProcess::DoEnterPage() {
  TfrmWizardBackupBase::DoEnterPage();
  FBusy = false;
  FBackupDone = false;
}

void TfrmWizardBackupProcess::DoLeavePage() {
  TfrmWizardBackupBase::DoLeavePage();
  FBusy = false;
}

void TfrmWizardBackupProcess::btnStartBackupClick() {
  if (FBusy) return;
  btnStartBackup->setEnabled(false);
  FBusy = true;
  std::exception_ptr unexpected;
  {
    ScopedHourglass hourglass;
    // The window disables navigation and closing before the run begins.
    TfrmWizardBackupBase::ProcessMessages();
    try {
      if (!FRun) {
        RunContext context;
        context.passwordPrefix = AppConfig().passwordPrefix;
        IRunObserver& observer = *this;
        FRun = std::make_unique<TBackupRun>(*Globals, observer, std::move(context));
      }
      if (FRun->Execute()) FBackupDone = true;
    } catch (...) {
      // Execute logs the run's own errors; whatever else escapes it is shown below, once the
      // page is usable again.
      unexpected = std::current_exception();
    }
  }
  FBusy = false;
  btnStartBackup->setEnabled(true);
  if (unexpected) {
    try {
      std::rethrow_exception(unexpected);
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
    }
  }
}

void TfrmWizardBackupProcess::AppendLogLine(const std::string& line) {
  memLog->setUpdatesEnabled(false);
  memLog->appendPlainText(QString::fromStdString(line));
  memLog->setUpdatesEnabled(true);
  QTextCursor caret = memLog->textCursor();
  caret.movePosition(QTextCursor::End);
  memLog->setTextCursor(caret);
  memLog->ensureCursorVisible();
}

void TfrmWizardBackupProcess::ProcessMessages() { TfrmWizardBackupBase::ProcessMessages(); }
void TfrmWizardBackupProcess::ShowProgress() { TfrmWizardBackupBase::ShowProgress(); }
void TfrmWizardBackupProcess::HideProgress() { TfrmWizardBackupBase::HideProgress(); }
void TfrmWizardBackupProcess::SetProgressRange(double min, double max) {
  TfrmWizardBackupBase::SetProgressRange(min, max);
}
void TfrmWizardBackupProcess::SetProgressPosition(double value) {
  TfrmWizardBackupBase::SetProgressPosition(value);
}

bool TfrmWizardBackupProcess::AskWarningYesNo(const std::string& text) {
  return AskYesNo(QString::fromStdString(text), QStringLiteral("Bevestig"), TMsgIcon::Warning);
}

}  // namespace drak::ui
