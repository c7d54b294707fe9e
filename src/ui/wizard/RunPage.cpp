// The activity log and the run observer of the run pages.
#include "ui/wizard/RunPage.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include "ui/Dialogs.h"
#include "ui/wizard/Base.h"

namespace drak::ui {

QPlainTextEdit* CreateActivityLog(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName("memLog");
  memo->setGeometry(24, 100, 561, 205);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

void TPageRunObserver::AppendLogLine(const std::string& line) {
  FMemo->setUpdatesEnabled(false);
  FMemo->appendPlainText(QString::fromStdString(line));
  FMemo->setUpdatesEnabled(true);
  QTextCursor caret = FMemo->textCursor();
  caret.movePosition(QTextCursor::End);
  FMemo->setTextCursor(caret);
  FMemo->ensureCursorVisible();
}

void TPageRunObserver::ProcessMessages() { FPage.ProcessMessages(); }
void TPageRunObserver::ShowProgress() { FPage.ShowProgress(); }
void TPageRunObserver::HideProgress() { FPage.HideProgress(); }
void TPageRunObserver::SetProgressRange(double min, double max) {
  FPage.SetProgressRange(min, max);
}
void TPageRunObserver::SetProgressPosition(double value) { FPage.SetProgressPosition(value); }

bool TPageRunObserver::AskWarningYesNo(const std::string& text) {
  return AskYesNo(QString::fromStdString(text), QStringLiteral("Bevestig"), TMsgIcon::Warning);
}

}  // namespace drak::ui
