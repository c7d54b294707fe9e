// TfrmWizardRestoreTargetInstallation: the restore target page.
#include "ui/wizard/restore/TargetInstallation.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <exception>

#include "core/InstallSearch.h"
#include "core/Tools.h"
#include "ui/Dialogs.h"
#include "ui/wizard/InstallList.h"

namespace drak::ui {

TfrmWizardRestoreTargetInstallation::TfrmWizardRestoreTargetInstallation(QWidget* parent)
    : TfrmWizardRestoreBase(QStringLiteral("Installatie selecteren"), parent) {
  cxLabel1 = new QLabel(QStringLiteral("Selecteer de installatie om de backup naar terug te zetten"),
                        gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  rbAuto = new QRadioButton(QStringLiteral("Automatisch gevonden installaties:"), gbContent);
  rbAuto->setObjectName("rbAuto");
  rbAuto->setGeometry(24, 51, 281, 17);

  lvInstalls = new QTreeWidget(gbContent);
  lvInstalls->setObjectName("lvInstalls");
  lvInstalls->setGeometry(24, 74, 597, 159);
  SetupInstallListView(lvInstalls, {QStringLiteral("Licentie"), QStringLiteral("Installatie")},
                       /*stretchColumn=*/1, {120});
  lvInstalls->installEventFilter(this);
  lvInstalls->viewport()->installEventFilter(this);

  rbManual = new QRadioButton(
      QStringLiteral("Handmatig opgegeven installatie (geef hier de locatie van de data-map op):"),
      gbContent);
  rbManual->setObjectName("rbManual");
  rbManual->setGeometry(24, 256, 393, 17);

  // The two options form one group; at start neither is checked.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(rbAuto);
  group->addButton(rbManual);

  edtInstallRoot = new QLineEdit(gbContent);
  edtInstallRoot->setObjectName("edtInstallRoot");
  edtInstallRoot->setPlaceholderText(QStringLiteral("Geef hier de data-map op"));
  edtInstallRoot->setGeometry(24, 275, 597, 21);
  edtInstallRoot->installEventFilter(this);
  edtInstallRootButton = AddEllipsisButton(edtInstallRoot, "edtInstallRootButton");
  connect(edtInstallRootButton, &QToolButton::clicked, this,
          [this] { edtInstallRootPropertiesButtonClick(); });
  connect(edtInstallRoot, &QLineEdit::textChanged, this,
          [this] { edtInstallRootPropertiesChange(); });

  lblValidate = new QLabel(gbContent);
  lblValidate->setObjectName("lblValidate");
  lblValidate->setGeometry(24, 296, 597, 17);

  FList = std::make_unique<TInstallList>(lvInstalls, this, FBusy);
}

TfrmWizardRestoreTargetInstallation::~TfrmWizardRestoreTargetInstallation() = default;

bool TfrmWizardRestoreTargetInstallation::DoCanNext() {
  if (FBusy) return false;
  if (rbAuto->isChecked()) return FList->SelectedRow() >= 0;
  if (rbManual->isChecked())
    return ValidateDataFolder(edtInstallRoot->text().toStdString(), /*foldersOnly=*/true);
  return false;
}

void TfrmWizardRestoreTargetInstallation::DoEnterPage() {
  FBusy = false;
  // The search starts from the event queue, after the page is on show. One posted search at a
  // time: leaving and entering again before it ran posts no second one.
  if (FList->RowCount() == 0 && !FSearchPosted) {
    FSearchPosted = true;
    QMetaObject::invokeMethod(this, [this] { FindInstallationsMessage(); }, Qt::QueuedConnection);
  }
}

void TfrmWizardRestoreTargetInstallation::FindInstallationsMessage() {
  FSearchPosted = false;
  if (FList->RowCount() != 0) return;
  TInstallationSearch search(*FList, *FList, TSearchVariant::Restore);
  try {
    search.FindInstallations();
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TfrmWizardRestoreTargetInstallation::DoLeavePage() {
  FBusy = false;
  if (!Globals) return;
  if (rbManual->isChecked()) {
    const std::string folder =
        ResolveDataFolder(edtInstallRoot->text().toStdString(), /*foldersOnly=*/true);
    if (!folder.empty())
      Globals->SetStringItem("TargetFolder", IncludeTrailingPathDelimiter(folder));
    return;
  }
  const int row = FList->SelectedRow();
  if (row >= 0)
    Globals->SetStringItem("TargetFolder", IncludeTrailingPathDelimiter(FList->RowFolder(row)));
}

bool TfrmWizardRestoreTargetInstallation::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == lvInstalls) lvInstallsEnter();
    if (watched == edtInstallRoot) edtInstallRootEnter();
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == lvInstalls->viewport()) {
    // The press before the double click has already selected the row under the mouse.
    lvInstallsDblClick();
    return true;
  }
  return TfrmWizardRestoreBase::eventFilter(watched, event);
}

void TfrmWizardRestoreTargetInstallation::lvInstallsEnter() { rbAuto->setChecked(true); }

void TfrmWizardRestoreTargetInstallation::edtInstallRootEnter() { rbManual->setChecked(true); }

void TfrmWizardRestoreTargetInstallation::lvInstallsDblClick() {
  if (FList->SelectedRow() >= 0) ExecuteNext();
}

void TfrmWizardRestoreTargetInstallation::edtInstallRootPropertiesButtonClick() {
  // The button is part of the text box: using it puts the focus there, which chooses the
  // manual option as a click into the box does.
  edtInstallRoot->setFocus(Qt::MouseFocusReason);
  const std::optional<QString> chosen = BrowseForFolder(
      QStringLiteral("Selecteer de data-map van de Quarn-installatie"), edtInstallRoot->text());
  if (chosen) edtInstallRoot->setText(QDir::toNativeSeparators(*chosen));
}

void TfrmWizardRestoreTargetInstallation::edtInstallRootPropertiesChange() {
  if (ValidateDataFolder(edtInstallRoot->text().toStdString(), /*foldersOnly=*/true))
    lblValidate->clear();
  else
    lblValidate->setText(QString::fromUtf8(kInvalidDataFolderMessage));
}

}  // namespace drak::ui
