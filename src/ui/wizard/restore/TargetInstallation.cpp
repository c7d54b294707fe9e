// TfrmWizardRestoreTargetInstallation: the restore target page.
#include "ui/wizard/restore/TargetInstallation.h"

#include "core/Tools.h"
#include "ui/wizard/InstallPicker.h"

namespace drak::ui {

namespace {

TInstallPickerSetup TargetSetup() {
  TInstallPickerSetup setup;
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
    : TfrmWizardRestoreBase(host, QStringLiteral("Installatie selecteren"), parent) {
  Picker = new TInstallPicker(TargetSetup(), host, FBusy, gbContent);
}

bool TfrmWizardRestoreTargetInstallation::DoCanNext() { return Picker->ChoiceMade(); }

void TfrmWizardRestoreTargetInstallation::DoEnterPage() { Picker->Enter(); }

void TfrmWizardRestoreTargetInstallation::DoLeavePage() {
  Picker->Leave();
  if (!Globals) return;
  if (Picker->ManualChosen()) {
    // Going back with a folder that is none writes nothing.
    const std::string folder = Picker->ManualFolder();
    if (!folder.empty()) Globals->SetStringItem("TargetFolder", folder);
    return;
  }
  const int row = Picker->SelectedRow();
  if (row >= 0)
    Globals->SetStringItem("TargetFolder",
                           IncludeTrailingPathDelimiter(Picker->RowText(row, 1).toStdString()));
}

}  // namespace drak::ui
