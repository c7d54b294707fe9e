// TfrmWizardRestoreTargetInstallation: the restore target page.
#include "ui/wizard/restore/TargetInstallation.h"

#include "core/Errors.h"
#include "core/Tools.h"

namespace drak::ui {

namespace {

TInstallPickerSetup TargetSetup() {
  TInstallPickerSetup setup;
  setup.caption = "Installatie selecteren";
  setup.heading = QStringLiteral("Selecteer de installatie om de backup naar terug te zetten");
  setup.columns = {QStringLiteral("Licentie"), QStringLiteral("Installatie")};
  setup.columnWidths = {120};
  setup.listHeight = 159;
  setup.variant = TSearchVariant::Restore;
  // The restore brings the databases: the four folders are enough.
  setup.foldersOnly = true;
  setup.browseButtonName = "edtInstallRootButton";
  setup.nextOnDoubleClick = true;
  return setup;
}

}  // namespace

TfrmWizardRestoreTargetInstallation::TfrmWizardRestoreTargetInstallation(IWizardHost& host,
                                                                         QWidget* parent)
    : TfrmWizardInstallPage(host, TargetSetup(), parent) {}

void TfrmWizardRestoreTargetInstallation::StoreChoice() {
  if (Picker->ManualChosen()) {
    // Going back with a folder that is none writes nothing; going forward the folder went away
    // since the last check, and the page stays.
    const std::string folder = Picker->ManualFolder();
    if (!folder.empty())
      Globals->SetStringItem("TargetFolder", folder);
    else if (!Host().LeavingBackward())
      throw EAbort();
  } else if (const int row = Picker->SelectedRow(); row >= 0) {
    Globals->SetStringItem("TargetFolder",
                           IncludeTrailingPathDelimiter(Picker->RowText(row, 1).toStdString()));
  }
}

}  // namespace drak::ui
