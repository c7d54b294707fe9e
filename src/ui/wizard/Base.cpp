// TfrmWizardBase and the way pages reach the main window.
#include "ui/wizard/Base.h"

#include <QCoreApplication>

namespace drak::ui {

namespace {
IWizardHost* gHost = nullptr;
}

IWizardHost* WizardHost() { return gHost; }
void SetWizardHost(IWizardHost* host) { gHost = host; }

TfrmWizardBase::TfrmWizardBase(const QString& caption, QWidget* parent) : QWidget(parent) {
  setWindowTitle(caption);
  setFixedSize(645, 316);
  gbContent = new QFrame(this);
  gbContent->setObjectName("gbContent");
  gbContent->setFrameShape(QFrame::NoFrame);
  gbContent->setFixedSize(645, 316);
  hide();
}

int TfrmWizardBase::FunctionCode() const {
  return Globals ? Globals->GetIntegerItem("Functie") : 0;
}

void TfrmWizardBase::HidePopup() {
  if (gHost) gHost->HidePopup();
}
void TfrmWizardBase::HideProgress() {
  if (gHost) gHost->HideProgress();
}
void TfrmWizardBase::ExecuteNext() {
  if (gHost) gHost->ExecuteNext();
}
void TfrmWizardBase::SetProgressPosition(double Value) {
  if (gHost) gHost->SetProgressPosition(Value);
}
void TfrmWizardBase::SetProgressRange(double Min, double Max) {
  if (gHost) gHost->SetProgressRange(Min, Max);
}
void TfrmWizardBase::ShowPopup(const QString& Message, const QString& Title) {
  if (gHost) gHost->ShowPopup(Message, Title);
}
void TfrmWizardBase::ShowProgress() {
  if (gHost) gHost->ShowProgress();
}
void TfrmWizardBase::ProcessMessages() {
  if (gHost)
    gHost->ProcessMessages();
  else
    QCoreApplication::processEvents();
}

}  // namespace drak::ui
