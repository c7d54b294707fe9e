// TfrmWizardBase.
#include "ui/wizard/Base.h"

#include <QLabel>

namespace drak::ui {

// Gives the wizard pages their common fixed-size content frame and the means to read the chosen
// function code.
TfrmWizardBase::TfrmWizardBase(IWizardHost& host, const QString& caption, QWidget* parent)
    : QWidget(parent), FHost(host) {
  setWindowTitle(caption);
  setFixedSize(645, 316);
  gbContent = new QFrame(this);
  gbContent->setObjectName("gbContent");
  gbContent->setFrameShape(QFrame::NoFrame);
  gbContent->setFixedSize(645, 316);
  hide();
}

// Without Globals the result is 0, which is none of the choice page's tags 1 to 3.
int TfrmWizardBase::FunctionCode() const {
  return Globals ? Globals->GetIntegerItem("Functie") : 0;
}

QLabel* CreatePageLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(left, top);
  // No layout sizes the label, so it takes the size of its text here.
  label->adjustSize();
  return label;
}

}  // namespace drak::ui
