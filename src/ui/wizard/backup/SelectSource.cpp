// TfrmWizardBackupSelectSource: the backup source page.
#include "ui/wizard/backup/SelectSource.h"

#include <optional>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "core/install/Licence.h"
#include "ui/Dialogs.h"

namespace drak::ui {

namespace {

TInstallPickerSetup SourceSetup() {
  TInstallPickerSetup setup;
  setup.caption = "Selecteer een installatie";
  setup.heading = QStringLiteral("Selecteer de installatie om een backup van te maken:");
  setup.columns = {QStringLiteral("Licentie"), QStringLiteral("Installatie"),
                   QStringLiteral("Omvang"), QStringLiteral("Bestanden"),
                   QStringLiteral("Datum/tijd")};
  setup.columnWidths = {100, 0, 75, 75, 120};
  setup.rightAligned = {2, 3};
  setup.listHeight = 162;
  setup.variant = TSearchVariant::Backup;
  // A backup needs the databases themselves.
  setup.foldersOnly = false;
  setup.browseButtonName = "edtInstallRootEllipsis";
  return setup;
}

}  // namespace

TfrmWizardBackupSelectSource::TfrmWizardBackupSelectSource(IWizardHost& host, QWidget* parent)
    : TfrmWizardInstallPage(host, SourceSetup(), parent) {}

void TfrmWizardBackupSelectSource::StoreChoice() {
  if (Picker->ManualChosen()) {
    const std::string folder = Picker->ManualFolder();
    if (folder.empty()) {
      // Going back writes nothing; going forward the folder went away since the last check.
      if (!Host().LeavingBackward()) throw EAbort();
    } else if (Host().LeavingBackward()) {
      // Going back is never held up by reading the folder; it is measured when the page is
      // left forward.
      Globals->SetStringItem("SourceFolder", folder);
    } else {
      // Throws when the folder cannot be measured; the page then stays current.
      StoreManualFolder(folder);
    }
  } else if (const int row = Picker->SelectedRow(); row >= 0) {
    Globals->SetStringItem("FilesOmvang", Picker->RowText(row, 2).toStdString());
    Globals->SetStringItem("FilesAantal", Picker->RowText(row, 3).toStdString());
    Globals->SetStringItem("LicentieCode", Picker->RowText(row, 0).toStdString());
    Globals->SetStringItem("SourceFolder", Picker->RowText(row, 1).toStdString());
  }
}

void TfrmWizardBackupSelectSource::StoreManualFolder(const std::string& folder) {
  std::string licence;
  std::optional<std::string> licenceError;
  FolderMeasure measure;
  try {
    // Measuring a large tree takes a while: the page is busy meanwhile (no navigation, no
    // closing) and the window keeps handling its messages; the choice on the page is held
    // still until the measure is done.
    const TScopedFlag busy(FBusy);
    const ScopedHourglass hourglass;
    const TScopedDisabled frozen(gbContent);
    try {
      licence = ReadLicenceNumbers(folder + "Database");
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      // The licence numbers are information only, and a damaged database is just when a
      // backup is needed: the backup goes on without them.
      licenceError = e.what();
    }
    measure = MeasureFolder(folder, [this] { Host().ProcessMessagesWhileMeasuring(); });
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

}  // namespace drak::ui
