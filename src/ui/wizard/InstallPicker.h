// TInstallPicker: the choice of an installation, shared by the backup source page and the
// restore target page.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "core/Errors.h"
#include "core/install/InstallSearch.h"
#include "ui/wizard/Base.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTimer;
class QTreeWidget;

namespace drak::ui {

class TInstallList;

// What differs between the pages that choose an installation.
struct TInstallPickerSetup {
  const char* caption = "";  // the page's title
  QString heading;           // cxLabel1
  // lvInstalls: its column captions (column 1, the folder, takes the remaining width), the
  // widths of the others (0: leave as it is), the right-aligned columns and the list's height.
  QStringList columns;
  QList<int> columnWidths;
  QList<int> rightAligned;
  int listHeight = 0;
  TSearchVariant variant = TSearchVariant::Backup;
  // The data-folder check of a typed folder: only the four folders, or the databases too.
  bool foldersOnly = false;
  const char* browseButtonName = "";
  // A double click on a selected row executes "Volgende".
  bool nextOnDoubleClick = false;
};

// The page content of an installation choice: the heading, the option "Automatisch gevonden
// installaties:" with the list the installation search fills, the option "Handmatig opgegeven
// installatie" with a folder box and its ellipsis button, and the message of the folder
// check. The two options form one group; at start neither is checked and no row is selected.
// Entering the list picks the first option, entering the box the second.
//
// A typed folder is checked when its text changes, when the page is entered, every half second
// while the page is on show (so a folder that comes or goes on disk changes the answer soon),
// and once more when the page is left forward; asking whether a choice is made reads no disk.
class TInstallPicker : public QWidget {
  Q_OBJECT
 public:
  // Fills `parent` (a page's content). The search shows its popup and pumps through `host`
  // and keeps `busy` (the page's FBusy) set while it runs.
  TInstallPicker(const TInstallPickerSetup& setup, IWizardHost& host, bool& busy, QWidget* parent);
  ~TInstallPicker() override;

  QLabel* cxLabel1 = nullptr;
  QRadioButton* rbAuto = nullptr;
  QTreeWidget* lvInstalls = nullptr;
  QRadioButton* rbManual = nullptr;
  QLineEdit* edtInstallRoot = nullptr;
  QToolButton* edtInstallRootButton = nullptr;  // the ellipsis button inside edtInstallRoot
  QLabel* lblValidate = nullptr;

  // The page is entered: the typed folder is checked again, and with an empty list the search
  // is posted, to run once the page is on show. One posted search at a time.
  void Enter();
  // The page is left: a posted search that has not run yet is dropped.
  void Leave();
  // Checks the typed folder now, as the page is left forward, and shows the message when it
  // fails. True when the manual option is not chosen.
  bool RecheckManualChoice();

  // The chosen option is usable: the list's with a selected row, the box's with a folder that
  // passed its check. False while neither option is checked.
  bool ChoiceMade() const;
  bool ManualChosen() const;
  // The typed folder as a data folder (itself, its "Data", or "../Data"), with a trailing
  // delimiter; empty when none passes. Reads the disk.
  std::string ManualFolder() const;
  // The selected row, -1 when none, and the texts of a row (column 0 the licence text,
  // column 1 the folder).
  int SelectedRow() const;
  QString RowText(int row, int column) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lvInstallsEnter();
  void edtInstallRootEnter();
  void lvInstallsDblClick();
  void edtInstallRootPropertiesChange();
  void edtInstallRootPropertiesButtonClick();
  void FindInstallationsPosted();

  IWizardHost& FHost;
  TSearchVariant FVariant;
  bool FFoldersOnly;
  bool FNextOnDoubleClick;
  std::unique_ptr<TInstallList> FList;
  QTimer* FRecheck = nullptr;  // checks the typed folder again while the page is on show
  bool FManualValid = false;   // the last check of the typed folder passed
  bool FEntered = false;
  bool FSearchPosted = false;
};

// A page of one family whose content is an installation choice. Next is offered while the
// chosen option is usable; leaving the page stores the choice by the page's own rule.
template <class TFamily>
class TfrmWizardInstallPage : public TFamily {
 public:
  TInstallPicker* Picker = nullptr;

 protected:
  TfrmWizardInstallPage(IWizardHost& host, const TInstallPickerSetup& setup, QWidget* parent)
      : TFamily(host, QString::fromUtf8(setup.caption), parent),
        Picker(new TInstallPicker(setup, host, this->FBusy, this->gbContent)) {}

  // Writes the choice to the settings, going forward or back. May throw to keep the page.
  virtual void StoreChoice() = 0;

  bool DoCanNext() override { return Picker->ChoiceMade(); }
  void DoEnterPage() override {
    TFamily::DoEnterPage();
    Picker->Enter();
  }
  // Going forward the typed folder must still be there: the answer that enabled "Volgende"
  // may be up to a check old. The page then stays, with the folder's message on show.
  void DoLeavePage() override {
    TFamily::DoLeavePage();
    if (!this->Host().LeavingBackward() && !Picker->RecheckManualChoice()) throw EAbort();
    if (this->Globals) StoreChoice();
    Picker->Leave();
  }
};

}  // namespace drak::ui
