// TfrmWizardRunPage and the run sink of the run pages.
#include "ui/wizard/RunPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <exception>

#include "core/backup/BackupRun.h"
#include "core/Cursor.h"
#include "core/restore/RestoreRun.h"
#include "core/run/RunRequest.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"
#include "ui/wizard/backup/Base.h"
#include "ui/wizard/restore/Base.h"

namespace drak::ui {

namespace {

// The page's activity log memLog at 24,100, 561 x 205: read-only, a vertical scroll bar, no
// word wrap.
QPlainTextEdit* CreateActivityLog(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName("memLog");
  memo->setGeometry(24, 100, 561, 205);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// The request of a run, read from the settings store as they are when the run starts.
BackupRequest RequestFor(const TGlobals& globals, const TBackupRun*) {
  return BackupRequestFrom(globals);
}
RestoreRequest RequestFor(const TGlobals& globals, const TRestoreRun*) {
  return RestoreRequestFrom(globals);
}

// One run of the start button. A restore of a backup from another computer asks the user
// (caption "Bevestig", a warning icon, Yes and No, No the default) between opening the archive
// and restoring it.
bool RunOnce(TBackupRun& run, const BackupRequest& request) { return run.Execute(request); }
bool RunOnce(TRestoreRun& run, const RestoreRequest& request) {
  return run.Execute(request, [](const std::string& question) {
    return AskYesNo(QString::fromStdString(question), QStringLiteral("Bevestig"),
                    TMsgIcon::Warning);
  });
}

// What a run leaves for the pages after it. A failed restore changed nothing, so the end page
// keeps naming the restore point of the last one that succeeded.
void StoreRunResult(TGlobals& globals, const TBackupRun& run, bool) {
  StoreResult(globals, run.Result());
}
void StoreRunResult(TGlobals& globals, const TRestoreRun& run, bool ok) {
  if (ok) StoreResult(globals, run.Result());
}

}  // namespace

void TPageRunSink::LogLine(const std::string& line) {
  FMemo->setUpdatesEnabled(false);
  FMemo->appendPlainText(QString::fromStdString(line));
  FMemo->setUpdatesEnabled(true);
  QTextCursor caret = FMemo->textCursor();
  caret.movePosition(QTextCursor::End);
  FMemo->setTextCursor(caret);
  FMemo->ensureCursorVisible();
  // The caret at the end of a long line scrolls the memo sideways; the lines' starts (their
  // time stamps) stay in view.
  FMemo->horizontalScrollBar()->setValue(0);
}

void TPageRunSink::Progress(double done, double total) {
  if (done >= total) {
    if (FShown) FHost.SetProgressPosition(done);
    EndRun();
    return;
  }
  if (!FShown) {
    FHost.ShowProgress();
    FShown = true;
    FTotal = -1;
  }
  if (total != FTotal) {
    FHost.SetProgressRange(0, total);
    FTotal = total;
  }
  FHost.SetProgressPosition(done);
}

void TPageRunSink::EndRun() {
  if (!FShown) return;
  FShown = false;
  FHost.HideProgress();
}

template <class TFamily, class TRun>
TfrmWizardRunPage<TFamily, TRun>::TfrmWizardRunPage(IWizardHost& host, const TRunPageTexts& texts,
                                                    QWidget* parent)
    : TFamily(host, QString::fromUtf8(texts.caption), parent) {
  QFrame* content = this->gbContent;
  cxLabel1 = CreatePageLabel(content, "cxLabel1", QString::fromUtf8(texts.prompt), 24, 24);

  btnStartBackup = new QPushButton(QString::fromUtf8(texts.startCaption), content);
  btnStartBackup->setObjectName("btnStartBackup");
  btnStartBackup->setGeometry(24, 47, 97, 25);
  btnStartBackup->setAutoDefault(false);
  QObject::connect(btnStartBackup, &QPushButton::clicked, this, [this] { btnStartBackupClick(); });

  cxLabel2 = CreatePageLabel(content, "cxLabel2", QStringLiteral("Activiteiten:"), 24, 81);
  memLog = CreateActivityLog(content);
  FSink = std::make_unique<TPageRunSink>(host, memLog);
}

template <class TFamily, class TRun>
TfrmWizardRunPage<TFamily, TRun>::~TfrmWizardRunPage() = default;

template <class TFamily, class TRun>
void TfrmWizardRunPage<TFamily, TRun>::btnStartBackupClick() {
  if (this->FBusy || !this->Globals) return;
  std::exception_ptr unexpected;
  {
    const TScopedDisabled disabled(btnStartBackup);
    const ScopedHourglass hourglass;
    const TScopedFlag busy(this->FBusy);
    // The window disables navigation and closing before the run begins.
    this->Host().ProcessMessages();
    try {
      if (!FRun) FRun = std::make_unique<TRun>(*FSink, AppRunContext());
      const auto request = RequestFor(*this->Globals, FRun.get());
      const bool ok = RunOnce(*FRun, request);
      StoreRunResult(*this->Globals, *FRun, ok);
      if (ok) FRunDone = true;
    } catch (...) {
      // The run logs its own errors; whatever else escapes it is shown below, once the page
      // is usable again.
      unexpected = std::current_exception();
    }
    FSink->EndRun();
  }
  ShowException(unexpected);
}

template class TfrmWizardRunPage<TfrmWizardBackupBase, TBackupRun>;
template class TfrmWizardRunPage<TfrmWizardRestoreBase, TRestoreRun>;

}  // namespace drak::ui
