// TfrmWizardBackupSelectSource: the backup source page.
#include "ui/wizard/backup/SelectSource.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/InstallSearch.h"
#include "core/Tools.h"
#include "platform/Platform.h"
#include "ui/Dialogs.h"
#include "ui/wizard/InstallList.h"

namespace drak::ui {

namespace {

const char* const kBrowserTitle = "Selecteer de data-map van de Quarn-installatie";

// While a typed folder is measured the window handles its messages at most this often.
constexpr std::uint32_t kMeasurePumpInterval = 50;

// Sets the page's busy flag for its lifetime and puts back the value found on entry.
class ScopedBusy {
 public:
  explicit ScopedBusy(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
  ~ScopedBusy() { FFlag = FOld; }
  ScopedBusy(const ScopedBusy&) = delete;
  ScopedBusy& operator=(const ScopedBusy&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

// Disables a widget for its lifetime and enables it again, also on error.
class ScopedDisabled {
 public:
  explicit ScopedDisabled(QWidget* widget) : FWidget(widget) { FWidget->setEnabled(false); }
  ~ScopedDisabled() { FWidget->setEnabled(true); }
  ScopedDisabled(const ScopedDisabled&) = delete;
  ScopedDisabled& operator=(const ScopedDisabled&) = delete;

 private:
  QWidget* FWidget;
};

}  // namespace

TfrmWizardBackupSelectSource::TfrmWizardBackupSelectSource(QWidget* parent)
    : TfrmWizardBackupBase(QStringLiteral("Selecteer een installatie"), parent) {
  cxLabel1 =
      new QLabel(QStringLiteral("Selecteer de installatie om een backup van te maken:"), gbContent);
  cxLabel1->setObjectName("cxLabel1");
  cxLabel1->move(24, 24);
  cxLabel1->adjustSize();

  rbAuto = new QRadioButton(QStringLiteral("Automatisch gevonden installaties:"), gbContent);
  rbAuto->setObjectName("rbAuto");
  rbAuto->setGeometry(24, 51, 281, 17);

  lvInstalls = new QTreeWidget(gbContent);
  lvInstalls->setObjectName("lvInstalls");
  lvInstalls->setGeometry(24, 74, 597, 162);
  SetupInstallListView(
      lvInstalls,
      {QStringLiteral("Licentie"), QStringLiteral("Installatie"), QStringLiteral("Omvang"),
       QStringLiteral("Bestanden"), QStringLiteral("Datum/tijd")},
      1, {100, 0, 75, 75, 120}, {2, 3});
  lvInstalls->installEventFilter(this);

  rbManual = new QRadioButton(
      QStringLiteral("Handmatig opgegeven installatie (geef hier de locatie van de data-map op):"),
      gbContent);
  rbManual->setObjectName("rbManual");
  rbManual->setGeometry(24, 256, 393, 17);

  edtInstallRoot = new QLineEdit(gbContent);
  edtInstallRoot->setObjectName("edtInstallRoot");
  edtInstallRoot->setGeometry(24, 275, 597, 21);
  edtInstallRoot->setPlaceholderText(QStringLiteral("Geef hier de data-map op"));
  edtInstallRoot->installEventFilter(this);

  edtInstallRootEllipsis = AddEllipsisButton(edtInstallRoot, "edtInstallRootEllipsis");

  lblValidate = new QLabel(gbContent);
  lblValidate->setObjectName("lblValidate");
  lblValidate->setGeometry(24, 296, 597, 17);

  FList = std::make_unique<TInstallList>(lvInstalls, this, FBusy);

  connect(edtInstallRoot, &QLineEdit::textChanged, this,
          [this] { edtInstallRootPropertiesChange(); });
  connect(edtInstallRootEllipsis, &QToolButton::clicked, this,
          [this] { edtInstallRootPropertiesButtonClick(); });
}

TfrmWizardBackupSelectSource::~TfrmWizardBackupSelectSource() = default;

bool TfrmWizardBackupSelectSource::DoCanNext() {
  if (FBusy) return false;
  if (rbAuto->isChecked()) return FList->SelectedRow() >= 0;
  if (rbManual->isChecked()) return ValidateDataFolder(edtInstallRoot->text().toStdString(), false);
  return false;
}

void TfrmWizardBackupSelectSource::DoEnterPage() {
  TfrmWizardBackupBase::DoEnterPage();
  FBusy = false;
  FEntered = true;
  if (lvInstalls->topLevelItemCount() == 0 && !FSearchPosted) {
    // The search starts once the page is on show and the event loop runs again.
    FSearchPosted = true;
    QMetaObject::invokeMethod(this, &TfrmWizardBackupSelectSource::FindInstallationsPosted,
                              Qt::QueuedConnection);
  }
}

void TfrmWizardBackupSelectSource::FindInstallationsPosted() {
  FSearchPosted = false;
  // Left again before the posted call arrived, or filled meanwhile: nothing to search.
  if (!FEntered || lvInstalls->topLevelItemCount() != 0) return;
  TInstallationSearch search(*FList, *FList, TSearchVariant::Backup);
  try {
    search.FindInstallations();
  } catch (const std::exception& e) {
    // The search has cleaned up after itself (popup, cursor, busy flag) before it threw.
    ShowException(e);
  }
}

void TfrmWizardBackupSelectSource::DoLeavePage() {
  TfrmWizardBackupBase::DoLeavePage();
  FBusy = false;
  if (rbManual->isChecked()) {
    const std::string folder = ResolveDataFolder(edtInstallRoot->text().toStdString(), false);
    if (folder.empty()) {
      // Nothing to write (possible only when going back).
    } else if (WizardHost() && WizardHost()->LeavingBackward()) {
      // Going back is never held up by reading the folder; it is measured when the page is
      // left forward.
      Globals->SetStringItem("SourceFolder", folder);
    } else {
      // Throws when the folder cannot be measured; the page then stays current.
      StoreManualFolder(folder);
    }
  } else if (const int row = FList->SelectedRow(); row >= 0) {
    Globals->SetStringItem("FilesOmvang", FList->RowText(row, 2).toStdString());
    Globals->SetStringItem("FilesAantal", FList->RowText(row, 3).toStdString());
    Globals->SetStringItem("LicentieCode", FList->RowText(row, 0).toStdString());
    Globals->SetStringItem("SourceFolder", FList->RowText(row, 1).toStdString());
  }
  FEntered = false;
}

void TfrmWizardBackupSelectSource::StoreManualFolder(const std::string& folder) {
  std::string licence;
  std::optional<std::string> licenceError;
  FolderMeasure measure;
  try {
    // Measuring a large tree takes a while: the page is busy meanwhile (no navigation, no
    // closing) and the window keeps handling its messages; the choice on the page is held
    // still until the measure is done.
    ScopedBusy busy(FBusy);
    ScopedHourglass hourglass;
    ScopedDisabled frozen(gbContent);
    try {
      licence = ReadLicenceNumbers(folder + "Database");
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      // The licence numbers are information only, and a damaged database is just when a
      // backup is needed: the backup goes on without them.
      licenceError = e.what();
    }
    std::uint32_t lastPump = 0;
    measure = MeasureFolder(folder, [this, &lastPump] {
      const std::uint32_t now = platform::TickCount();
      if (lastPump != 0 && static_cast<std::uint32_t>(now - lastPump) < kMeasurePumpInterval)
        return;
      ProcessMessages();
      lastPump = platform::TickCount();
    });
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // Nothing is written; the page stays so that the user can choose another folder.
    ShowException(e);
    throw EAbort();
  }
  if (licenceError)
    ShowMessage(QString::fromUtf8(*licenceError) + QStringLiteral("\n\n") +
                    QString::fromUtf8(kLicenceUnreadableWarning),
                QStringLiteral("Waarschuwing"), TMsgIcon::Warning);
  Globals->SetStringItem("FilesOmvang", SizeToText(measure.totalSize));
  Globals->SetStringItem("FilesAantal", std::to_string(measure.entryCount));
  Globals->SetStringItem("LicentieCode", licence);
  Globals->SetStringItem("SourceFolder", folder);
}

bool TfrmWizardBackupSelectSource::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == lvInstalls)
      lvInstallsEnter();
    else if (watched == edtInstallRoot)
      edtInstallRootEnter();
  }
  return TfrmWizardBackupBase::eventFilter(watched, event);
}

void TfrmWizardBackupSelectSource::lvInstallsEnter() {
  rbAuto->setChecked(true);
  rbManual->setChecked(false);
}

void TfrmWizardBackupSelectSource::edtInstallRootEnter() {
  rbManual->setChecked(true);
  rbAuto->setChecked(false);
}

void TfrmWizardBackupSelectSource::edtInstallRootPropertiesChange() {
  if (ValidateDataFolder(edtInstallRoot->text().toStdString(), false))
    lblValidate->clear();
  else
    lblValidate->setText(QString::fromUtf8(kInvalidDataFolderMessage));
}

void TfrmWizardBackupSelectSource::edtInstallRootPropertiesButtonClick() {
  // The button is part of the box: using it enters the box (and so picks the manual option).
  edtInstallRoot->setFocus(Qt::MouseFocusReason);
  edtInstallRootEnter();
  const std::optional<QString> chosen =
      BrowseForFolder(QString::fromUtf8(kBrowserTitle), edtInstallRoot->text());
  if (chosen) edtInstallRoot->setText(*chosen);
}

}  // namespace drak::ui
