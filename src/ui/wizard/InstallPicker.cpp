// TInstallPicker.
#include "ui/wizard/InstallPicker.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <exception>

#include "core/install/DataFolder.h"
#include "ui/Dialogs.h"
#include "ui/wizard/Base.h"
#include "ui/wizard/InstallList.h"

namespace drak::ui {

// Offers two ways to point at an installation and turns the user's actions into an answer the page
// can poll. Text changes and the half-second timer end in edtInstallRootPropertiesChange, which
// keeps its verdict in FManualValid; ChoiceMade combines that flag with the list's selected row.
// Enter starts the timer and queues the search that fills the list, and Leave stops the timer and
// clears FEntered. Focus and double clicks arrive through eventFilter, which keeps the checked
// option in step with the control in use.
TInstallPicker::TInstallPicker(const TInstallPickerSetup& setup, IWizardHost& host, bool& busy,
                               QWidget* parent)
    : QWidget(parent),
      FHost(host),
      FVariant(setup.variant),
      FFoldersOnly(setup.foldersOnly),
      FNextOnDoubleClick(setup.nextOnDoubleClick) {
  setObjectName("InstallPicker");
  setGeometry(parent->rect());

  cxLabel1 = CreatePageLabel(this, "cxLabel1", setup.heading, 24, 24);

  rbAuto = new QRadioButton(QStringLiteral("Automatisch gevonden installaties:"), this);
  rbAuto->setObjectName("rbAuto");
  rbAuto->setGeometry(24, 51, 281, 17);

  lvInstalls = new QTreeWidget(this);
  lvInstalls->setObjectName("lvInstalls");
  lvInstalls->setGeometry(24, 74, 597, setup.listHeight);
  SetupInstallListView(lvInstalls, setup.columns, /*stretchColumn=*/1, setup.columnWidths,
                       setup.rightAligned);
  ElideInstallListInTheMiddle(lvInstalls, /*folderColumn=*/1);
  // Two filters are needed: focus goes to the tree itself, but an item view gets its mouse events
  // on the viewport. Without nextOnDoubleClick the viewport is not watched, so the double-click
  // branch of eventFilter is never reached.
  lvInstalls->installEventFilter(this);
  if (FNextOnDoubleClick) lvInstalls->viewport()->installEventFilter(this);

  rbManual = new QRadioButton(
      QStringLiteral("Handmatig opgegeven installatie (geef hier de locatie van de data-map op):"),
      this);
  rbManual->setObjectName("rbManual");
  rbManual->setGeometry(24, 256, 393, 17);

  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(rbAuto);
  group->addButton(rbManual);

  edtInstallRoot = new QLineEdit(this);
  edtInstallRoot->setObjectName("edtInstallRoot");
  edtInstallRoot->setGeometry(24, 275, 597, 21);
  edtInstallRoot->setPlaceholderText(QStringLiteral("Geef hier de data-map op"));
  edtInstallRoot->installEventFilter(this);
  edtInstallRootButton = AddEllipsisButton(edtInstallRoot, setup.browseButtonName);

  lblValidate = new QLabel(this);
  lblValidate->setObjectName("lblValidate");
  lblValidate->setGeometry(24, 296, 597, 17);

  FList = std::make_unique<TInstallList>(lvInstalls, host, busy);

  // setText from code emits this signal too, so a folder picked with the browse button is checked
  // without a call of its own.
  connect(edtInstallRoot, &QLineEdit::textChanged, this,
          [this] { edtInstallRootPropertiesChange(); });
  FRecheck = new QTimer(this);
  FRecheck->setInterval(500);
  connect(FRecheck, &QTimer::timeout, this, [this] {
    if (!edtInstallRoot->text().isEmpty()) edtInstallRootPropertiesChange();
  });
  connect(edtInstallRootButton, &QToolButton::clicked, this,
          [this] { edtInstallRootPropertiesButtonClick(); });
}

// Defaulted here because unique_ptr needs the full TInstallList to delete it. FList is destroyed
// before the QWidget base deletes the children, so the tree it was given is still alive then.
TInstallPicker::~TInstallPicker() = default;

void TInstallPicker::Enter() {
  FEntered = true;
  // The folder may have come or gone on disk while the page was away. A box never typed in
  // shows no message yet.
  if (edtInstallRoot->text().isEmpty())
    FManualValid = ValidateDataFolder(std::string(), FFoldersOnly);
  else
    edtInstallRootPropertiesChange();
  FRecheck->start();
  if (FList->RowCount() == 0 && !FSearchPosted) {
    // Enter, Leave and Enter again before the event loop turns still leaves one queued call, and
    // that one runs because FEntered is true again. A search that finds nothing leaves the list
    // empty, so the next visit searches anew.
    FSearchPosted = true;
    QMetaObject::invokeMethod(this, &TInstallPicker::FindInstallationsPosted, Qt::QueuedConnection);
  }
}

void TInstallPicker::Leave() {
  FEntered = false;
  FRecheck->stop();
}

bool TInstallPicker::RecheckManualChoice() {
  if (!rbManual->isChecked()) return true;
  edtInstallRootPropertiesChange();
  return FManualValid;
}

void TInstallPicker::FindInstallationsPosted() {
  // Cleared before the early return; otherwise a dropped search would block every later one.
  FSearchPosted = false;
  // Left again before the posted call arrived, or filled meanwhile: nothing to search.
  if (!FEntered || FList->RowCount() != 0) return;
  TInstallationSearch search(*FList, *FList, FVariant);
  try {
    search.FindInstallations();
  } catch (const std::exception& e) {
    // The search has cleaned up after itself (popup, cursor, busy flag) before it threw.
    ShowException(e);
  }
}

bool TInstallPicker::ChoiceMade() const {
  if (rbAuto->isChecked()) return FList->SelectedRow() >= 0;
  if (rbManual->isChecked()) return FManualValid;
  return false;
}

bool TInstallPicker::ManualChosen() const { return rbManual->isChecked(); }

std::string TInstallPicker::ManualFolder() const {
  // Resolved anew, with the same FFoldersOnly as the check. The result can be empty even after
  // ChoiceMade returned true, when the folder vanished in between.
  return ResolveDataFolder(edtInstallRoot->text().toStdString(), FFoldersOnly);
}

int TInstallPicker::SelectedRow() const { return FList->SelectedRow(); }

QString TInstallPicker::RowText(int row, int column) const { return FList->RowText(row, column); }

bool TInstallPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == lvInstalls) lvInstallsEnter();
    if (watched == edtInstallRoot) edtInstallRootEnter();
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == lvInstalls->viewport()) {
    // The press before the double click has already selected the row under the mouse.
    lvInstallsDblClick();
    // The double click is consumed here, so the tree does not act on it as well; FocusIn falls
    // through, because the controls still need it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TInstallPicker::lvInstallsEnter() { rbAuto->setChecked(true); }

void TInstallPicker::edtInstallRootEnter() { rbManual->setChecked(true); }

void TInstallPicker::lvInstallsDblClick() {
  if (FList->SelectedRow() >= 0) FHost.ExecuteNext();
}

void TInstallPicker::edtInstallRootPropertiesChange() {
  // Flag and message change together here. Enter sets the flag alone for an empty box, which keeps
  // the message off the page.
  FManualValid = ValidateDataFolder(edtInstallRoot->text().toStdString(), FFoldersOnly);
  if (FManualValid)
    lblValidate->clear();
  else
    lblValidate->setText(QString::fromUtf8(kInvalidDataFolderMessage));
}

void TInstallPicker::edtInstallRootPropertiesButtonClick() {
  // The button is part of the box: using it enters the box, and so picks the manual option.
  edtInstallRoot->setFocus(Qt::MouseFocusReason);
  // A box that already has the focus gets no FocusIn, so the option is also picked directly;
  // checking it twice does no harm.
  edtInstallRootEnter();
  // Without a chosen folder the text stays, and with it the last verdict.
  const std::optional<QString> chosen = BrowseForFolder(
      QStringLiteral("Selecteer de data-map van de Quarn-installatie"), edtInstallRoot->text());
  // The box shows the folder as the system writes it.
  if (chosen) edtInstallRoot->setText(QDir::toNativeSeparators(*chosen));
}

}  // namespace drak::ui
