// The backup source, target and run pages on real widgets, with fixture installations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Cursor.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "core/install/Licence.h"
#include "platform/Platform.h"
#include "support/Fixtures.h"
#include "support/ui/FakeWizardHost.h"
#include "support/TempDir.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/wizard/InstallPicker.h"
#include "ui/Widgets.h"
#include "ui/wizard/backup/Process.h"
#include "ui/wizard/backup/SelectSource.h"
#include "ui/wizard/backup/SelectTarget.h"

namespace fs = std::filesystem;
using namespace drak;
using namespace drak::test;
using drak::ui::TfrmWizardBackupProcess;
using drak::ui::TfrmWizardBackupSelectSource;
using drak::ui::TfrmWizardBackupSelectTarget;

namespace {

// Drives the backup wizard's source, target and run pages as real Qt widgets and checks what they
// show, store, log and write. The base fixture builds installations below a temporary folder and
// replaces message boxes and the cursor with recorders; the derived one walks the source and
// target pages first, so the run page gets its keys through the shared globals. A page is used in
// a fixed order: EnterPage, fill in the controls, ask CanNext, then LeavePage, which writes the
// keys. Two tests take the same path in the real main window instead of the fake host. Finished
// archives are read back with unzip, outside the code under test.
template <typename T>
T* Child(QWidget* page, const char* name) {
  // findChild matches the object name and the type T through the whole subtree, so a control with
  // the right name but another widget class counts as absent.
  T* w = page->findChild<T*>(name);
  // A fatal ASSERT needs a void function, so the missing name is recorded as a non-fatal failure
  // and null goes back to the caller.
  if (!w) ADD_FAILURE() << "no control " << name;
  return w;
}

// Hands the widget a focus event directly, so the result does not depend on the window being
// active or shown. sendEvent delivers before it returns: the page has already switched to its
// automatic or manual option when the next line reads it.
void Enter(QWidget* w) {
  QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(w, &event);
}

// Sum of the file sizes below a folder, walked independently of the code under test.
std::int64_t TreeBytes(const std::string& folder) {
  std::int64_t total = 0;
  // Folders add nothing to the sum. The iterator does not descend into symbolic links to folders
  // by default, so what lies behind such a link is not counted.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += static_cast<std::int64_t>(e.file_size());
  return total;
}

// Shared surroundings for the page tests. Members are built in the order they are declared and
// destroyed in reverse, so the temporary folder comes first and outlives the environment changes
// and fixtures that point into it.
class BackupPagesTest : public ::testing::Test {
 protected:
  // HOME and XDG_CONFIG_HOME are redirected before the Wine fixture is built, and TMPDIR after the
  // ODBC fixture. What fixes this sequence is the order of the member declarations, not that of
  // this list.
  BackupPagesTest()
      : home("HOME", Made(root / "home")),
        config("XDG_CONFIG_HOME", Made(root / "config")),
        wine(root / "wine"),
        odbc(root / "odbc", {}),
        tmp("TMPDIR", Made(root / "tmp")) {}

  // Creates the folder and returns the same path, so it can be used inside the initialiser list:
  // the folder exists before a variable is pointed at it. A folder that already exists is no
  // error.
  static std::string Made(const std::string& folder) {
    fs::create_directories(folder);
    return folder;
  }

  void SetUp() override {
    // Default-constructed settings replace whatever was set before, so the texts compared in a
    // test do not depend on an earlier one.
    SetRegional(RegionalSettings{});
    ui::DialogSeam seam;
    // The three vectors grow together: entry i of messages, captions and icons belongs to the same
    // dialog. Tests count the messages to prove that a warning came once or not at all.
    seam.showMessage = [this](const QString& text, const QString& caption, ui::TMsgIcon icon) {
      messages.push_back(text.toStdString());
      captions.push_back(caption.toStdString());
      icons.push_back(icon);
    };
    // Questions are answered with no and are not recorded, so no dialog waits for a user.
    seam.askYesNo = [](const QString&, const QString&, ui::TMsgIcon) { return false; };
    ui::SetDialogSeam(seam);
    // Reading and setting the cursor both go to the fixture's own member, so a test can see the
    // hourglass come and go without a real cursor.
    SetCursorHooks({[this] { return cursor; }, [this](TCursor c) { cursor = c; }});
  }

  // The hooks hold a pointer to this fixture, so they must be taken out before it is destroyed;
  // otherwise a later dialog or cursor change would call into a dead object.
  void TearDown() override {
    ui::SetDialogSeam({});
    SetCursorHooks({});
  }

  // Runs the search a source page posts on entry.
  void EnterAndSearch(TfrmWizardBackupSelectSource& page) {
    page.EnterPage();
    // EnterPage only posts the search. Handling the pending events runs it here, so callers can
    // read the rows as soon as this returns.
    QCoreApplication::processEvents();
  }

  TempDir root;
  ScopedEnv home, config;
  WinePrefixFixture wine;
  // Before TMPDIR changes: the ODBC fixture keeps one folder below TMPDIR for the whole process.
  OdbcFixture odbc;
  ScopedEnv tmp;
  // Stands in for the main window: it records the popup calls, holds the progress values, and
  // offers callbacks that run while a page is working.
  TFakeWizardHost host;
  // The key store through which pages hand over their results; a test may also fill it beforehand,
  // as if an earlier page had done so.
  TGlobals globals;
  std::vector<std::string> messages;
  std::vector<std::string> captions;
  std::vector<ui::TMsgIcon> icons;
  TCursor cursor = TCursor::Default;
};

// ---- Source page ----------------------------------------------------------------------------

TEST_F(BackupPagesTest, SourceSearchListsInstallationsSelectsFirstAndStoresTheRow) {
  // The two installations differ in licences and in contents, so each row can be matched to its
  // folder without assuming the order in which the search finds them.
  DataFolderSpec kantoor = DataFolderSpec::Full();
  kantoor.licences = {"LIC-A", "LIC-B"};
  const std::string kantoorData = wine.AddInstallation("Kantoor", kantoor);
  DataFolderSpec filiaal;
  filiaal.licences = {"LIC-C"};
  const std::string filiaalData = wine.AddInstallation("Filiaal", filiaal);

  TfrmWizardBackupSelectSource page(host);
  page.Globals = &globals;
  auto* list = Child<QTreeWidget>(&page, "lvInstalls");
  // EnterPage is called on its own here, not through EnterAndSearch, to catch the moment between
  // posting the search and running it.
  page.EnterPage();
  EXPECT_EQ(list->topLevelItemCount(), 0) << "the search runs after the page is on show";
  QCoreApplication::processEvents();

  // Comparing the whole list proves that the popup was opened once and closed once, in that order,
  // with no other recorded event in between.
  EXPECT_EQ(
      host.events,
      (std::vector<std::string>{
          "ShowPopup Momentje... | Er wordt naar bestaande installaties gezocht...", "HidePopup"}));
  EXPECT_FALSE(host.popupVisible);
  EXPECT_FALSE(page.Busy());
  EXPECT_EQ(cursor, TCursor::Default);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems().first(), list->topLevelItem(0));

  for (int r = 0; r < 2; ++r) {
    const QTreeWidgetItem* row = list->topLevelItem(r);
    // The folder in column 1 identifies the row; the expected licences and size follow from it.
    // The columns are licences, folder, size, entry count and date.
    const std::string folder = row->text(1).toStdString();
    ASSERT_TRUE(folder == kantoorData || folder == filiaalData) << folder;
    EXPECT_EQ(row->text(0).toStdString(), folder == kantoorData ? "LIC-A, LIC-B" : "LIC-C");
    EXPECT_EQ(row->text(2).toStdString(), SizeToText(TreeBytes(folder)));
    // A positive whole number without leading zeros or separators: "12" matches, "0" and "1.200"
    // do not.
    EXPECT_TRUE(QRegularExpression("^[1-9][0-9]*$").match(row->text(3)).hasMatch());
    // The time part is optional: "03-02-2014" and "03-02-2014 10:15:00" both match. The date
    // itself depends on when the fixture was made, so its shape is checked and not its value.
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$")
                    .match(row->text(4))
                    .hasMatch())
        << row->text(4).toStdString();
  }

  // A row is selected, but until the list is entered neither option is chosen.
  EXPECT_FALSE(page.CanNext());
  // Entering the list is what chooses the automatic option. The row selected by the search is not
  // enough for CanNext.
  Enter(list);
  EXPECT_TRUE(Child<QRadioButton>(&page, "rbAuto")->isChecked());
  EXPECT_TRUE(page.CanNext());

  page.LeavePage();
  const QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(globals.GetStringItem("FilesOmvang"), first->text(2).toStdString());
  EXPECT_EQ(globals.GetStringItem("FilesAantal"), first->text(3).toStdString());
  EXPECT_EQ(globals.GetStringItem("LicentieCode"), first->text(0).toStdString());
  EXPECT_EQ(globals.GetStringItem("SourceFolder"), first->text(1).toStdString());
  // Comparing the complete vector also fixes the order of the keys and shows that leaving the page
  // wrote nothing else.
  EXPECT_EQ(globals.Names(), (std::vector<std::string>{"FilesOmvang", "FilesAantal", "LicentieCode",
                                                       "SourceFolder"}));

  // Entering again keeps the rows and their selection and searches no more.
  list->setCurrentItem(list->topLevelItem(1));
  EnterAndSearch(page);
  // Still the two popup events of the first search; a second search would have added its own.
  EXPECT_EQ(host.events.size(), 2u);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(1)});
}

TEST_F(BackupPagesTest, SourceSearchErrorIsShownAndLeavesThePageFree) {
  // The returned data folder ends in a delimiter, which the plain string concatenation on the next
  // line relies on.
  const std::string data = wine.AddInstallation("Kantoor");
  WriteDamagedJet4(data + "Database/HypDatabase.mdb", Jet4Damage::TextFile);

  TfrmWizardBackupSelectSource page(host);
  page.Globals = &globals;
  EnterAndSearch(page);

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  // An error during the search must still undo everything the search switched on: the popup, the
  // busy state and the hourglass. If one stayed behind, the user could not leave the page.
  EXPECT_FALSE(host.popupVisible);
  EXPECT_FALSE(page.Busy());
  EXPECT_EQ(cursor, TCursor::Default);
  EXPECT_TRUE(page.CanPrevious());
  EXPECT_TRUE(page.CanClose());
}

TEST_F(BackupPagesTest, SourceManualFolderIsCheckedAsTyped) {
  // The data folder gets a sibling Bin, so the same installation can be typed in three ways: the
  // data folder, its parent, and a folder beside it.
  const std::string install = root / "Handmatig/Kantoor";
  MakeDataFolder(install + "/Data");
  fs::create_directories(install + "/Bin");
  MakeDataFolder(root / "Alleenmappen", DataFolderSpec::FoldersOnly());

  TfrmWizardBackupSelectSource page(host);
  page.Globals = &globals;
  auto* edit = Child<QLineEdit>(&page, "edtInstallRoot");
  auto* label = Child<QLabel>(&page, "lblValidate");
  EXPECT_EQ(edit->placeholderText(), "Geef hier de data-map op");
  // Entering the box chooses the manual option. From then on CanNext follows the typed text, as
  // the cases below show.
  Enter(edit);
  EXPECT_TRUE(Child<QRadioButton>(&page, "rbManual")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(&page, "rbAuto")->isChecked());

  const QString invalid = QString::fromUtf8(kInvalidDataFolderMessage);
  const struct {
    std::string typed;
    bool valid;
  } cases[] = {
      {install + "/Data", true},       // the data folder itself
      {install, true},                 // the installation folder holding Data
      {install + "/Bin", true},        // a sibling of Data
      {root / "Alleenmappen", false},  // the folders without the databases
      {root / "nergens", false},
      {"", false},
  };
  // The cases run on one page in sequence, so the message must also appear again after valid
  // input. No events are processed in between: label and CanNext have to be right as soon as the
  // text is set.
  for (const auto& c : cases) {
    edit->setText(QString::fromStdString(c.typed));
    EXPECT_EQ(label->text(), c.valid ? QString() : invalid) << c.typed;
    EXPECT_EQ(page.CanNext(), c.valid) << c.typed;
  }
}

TEST_F(BackupPagesTest, SourceTypedFolderBeatsTheSelectedRowAndIsMeasured) {
  DataFolderSpec listed = DataFolderSpec::Full();
  listed.licences = {"LIC-RIJ"};
  wine.AddInstallation("Kantoor", listed);
  DataFolderSpec typed;
  typed.licences = {"LIC-M1", "LIC-M2"};
  // The extra 50000 bytes push the size of the typed folder away from that of the listed row.
  // Without a clear difference the check that the row's size was not stored would say nothing.
  typed.extraFiles = {{"Rapport/Uitvoer/Groot.bin", std::string(50000, 'x')}};
  const std::string typedData = MakeDataFolder(root / "Elders/Data", typed);

  TfrmWizardBackupSelectSource page(host);
  page.Globals = &globals;
  EnterAndSearch(page);
  auto* list = Child<QTreeWidget>(&page, "lvInstalls");
  ASSERT_EQ(list->selectedItems().size(), 1);
  const std::string rowSize = list->topLevelItem(0)->text(2).toStdString();

  auto* edit = Child<QLineEdit>(&page, "edtInstallRoot");
  Enter(edit);
  // The parent folder is typed, but the stored SourceFolder must be the Data folder below it, so
  // the page stores the folder it resolved and not the text in the box.
  edit->setText(QString::fromStdString(root / "Elders"));
  ASSERT_TRUE(page.CanNext());
  // The typed folder is measured on leaving; the window goes on handling its messages while
  // the page is busy and its choice held still.
  int pumps = 0;
  // Runs each time the page lets the host handle messages during the measuring. The counter proves
  // that this happened at least once; without it the checks inside could be skipped unnoticed.
  host.onPump = [&] {
    ++pumps;
    EXPECT_TRUE(page.Busy());
    EXPECT_FALSE(page.CanPrevious());
    EXPECT_FALSE(page.CanClose());
    EXPECT_FALSE(page.gbContent->isEnabled());
    EXPECT_EQ(cursor, TCursor::Hourglass);
  };
  page.LeavePage();
  // The callback expects a busy page and refers to a local counter, so it is taken away before the
  // page is used again.
  host.onPump = nullptr;
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(page.gbContent->isEnabled());

  EXPECT_EQ(globals.GetStringItem("SourceFolder"), typedData);
  EXPECT_EQ(globals.GetStringItem("LicentieCode"), "LIC-M1, LIC-M2");
  // The size is compared with an independent walk over the files, while the entry count is
  // compared with MeasureFolder itself.
  EXPECT_EQ(globals.GetStringItem("FilesOmvang"), SizeToText(TreeBytes(typedData)));
  EXPECT_NE(globals.GetStringItem("FilesOmvang"), rowSize);
  EXPECT_EQ(globals.GetStringItem("FilesAantal"),
            std::to_string(MeasureFolder(typedData).entryCount));
  EXPECT_FALSE(page.Busy());
  EXPECT_EQ(cursor, TCursor::Default);

  // Going back with a folder that is no data folder writes nothing: the keys stay.
  edit->setText(QString::fromStdString(root / "nergens"));
  // Tells the page that it is being left for the previous one. In that direction an invalid folder
  // is accepted and the earlier keys are kept.
  host.backward = true;
  page.LeavePage();
  host.backward = false;
  EXPECT_EQ(globals.GetStringItem("SourceFolder"), typedData);
  EXPECT_EQ(globals.GetStringItem("LicentieCode"), "LIC-M1, LIC-M2");
}

// A typed folder whose product database cannot be read. Forward: one warning, the folder is
// measured and stored with an empty licence text, and the page lets go. Back: no message, only
// the folder is stored.
TEST_F(BackupPagesTest, SourceTypedFolderWithDamagedDatabaseWarnsOnceAndLetsGo) {
  const std::string data = MakeDataFolder(root / "Kapot/Data");
  const std::string database = data + "Database/HypDatabase.mdb";
  TfrmWizardBackupSelectSource page(host);
  auto* edit = Child<QLineEdit>(&page, "edtInstallRoot");
  Enter(edit);
  edit->setText(QString::fromStdString(data));

  // One page goes through eight departures, four kinds of damage times two directions, so nothing
  // left over from one failure may disturb the next.
  for (const Jet4Damage damage : {Jet4Damage::Truncated, Jet4Damage::TextFile,
                                  Jet4Damage::ZeroLengthUsageMap, Jet4Damage::Empty}) {
    WriteDamagedJet4(database, damage);
    for (const bool backward : {false, true}) {
      SCOPED_TRACE("damage " + std::to_string(static_cast<int>(damage)) +
                   (backward ? ", Vorige" : ", Volgende"));
      // A fresh store for each pass: its names then show exactly which keys this one departure
      // wrote.
      TGlobals store;
      page.Globals = &store;
      messages.clear();
      captions.clear();
      icons.clear();
      // The folder counts as valid although its database is damaged. Validation does not read the
      // contents, so the failure first shows on leaving.
      ASSERT_TRUE(page.CanNext());
      host.backward = backward;
      EXPECT_NO_THROW(page.LeavePage());
      host.backward = false;

      EXPECT_EQ(store.GetStringItem("SourceFolder"), data);
      EXPECT_FALSE(page.Busy());
      EXPECT_TRUE(page.gbContent->isEnabled());
      EXPECT_EQ(cursor, TCursor::Default);
      if (backward) {
        EXPECT_TRUE(messages.empty());
        // Going back skips the measuring and the licence, so the size, count and licence keys must
        // be absent, not empty.
        EXPECT_EQ(store.Names(), std::vector<std::string>{"SourceFolder"});
        continue;
      }
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(captions[0], "Waarschuwing");
      EXPECT_EQ(icons[0], ui::TMsgIcon::Warning);
      EXPECT_NE(messages[0].find("HypDatabase.mdb"), std::string::npos) << messages[0];
      EXPECT_NE(messages[0].find(kLicenceUnreadableWarning), std::string::npos);
      // Checked apart from the value: the key has to be written even though its text is empty.
      ASSERT_TRUE(store.ItemExists("LicentieCode"));
      EXPECT_EQ(store.GetStringItem("LicentieCode"), "");
      // Measuring the folder does not depend on the database being readable, so size and count are
      // complete despite the warning.
      EXPECT_EQ(store.GetStringItem("FilesOmvang"), SizeToText(TreeBytes(data)));
      EXPECT_EQ(store.GetStringItem("FilesAantal"), std::to_string(MeasureFolder(data).entryCount));
    }
  }
}

TEST_F(BackupPagesTest, SourceBrowseButtonFillsTheBoxAndChoosesManual) {
  const std::string data = MakeDataFolder(root / "Gekozen/Data");
  std::optional<QString> askedTitle, askedStart;
  ui::DialogSeam seam;
  // Plays the user picking a folder, and keeps the title and start folder it was given. This seam
  // replaces the fixture's own for the rest of the test; TearDown clears it.
  seam.browseFolder = [&](const QString& title, const QString& start) -> std::optional<QString> {
    askedTitle = title;
    askedStart = start;
    return QString::fromStdString(data);
  };
  ui::SetDialogSeam(seam);

  TfrmWizardBackupSelectSource page(host);
  page.Globals = &globals;
  auto* edit = Child<QLineEdit>(&page, "edtInstallRoot");
  edit->setText("/begin");
  Child<QToolButton>(&page, "edtInstallRootEllipsis")->click();

  // An optional without a value is unequal to any string, so these comparisons also prove that the
  // folder dialog was opened.
  EXPECT_EQ(askedTitle, QString("Selecteer de data-map van de Quarn-installatie"));
  EXPECT_EQ(askedStart, QString("/begin"));
  EXPECT_EQ(edit->text().toStdString(), data);
  // The button alone chooses the manual option; no focus event was sent to the box.
  EXPECT_TRUE(Child<QRadioButton>(&page, "rbManual")->isChecked());
  EXPECT_TRUE(Child<QLabel>(&page, "lblValidate")->text().isEmpty());
  EXPECT_TRUE(page.CanNext());
}

// ---- Target page ----------------------------------------------------------------------------

std::string ProgramFolder() { return fs::path(platform::ModuleFileName()).parent_path().string(); }

TEST_F(BackupPagesTest, TargetFirstEntryStartsAtTheProgramFolderWithoutCopyingTheTool) {
  TfrmWizardBackupSelectTarget page(host);
  page.Globals = &globals;
  page.EnterPage();

  EXPECT_EQ(page.SelectedFolder().toStdString(), ProgramFolder());
  EXPECT_EQ(Child<QLineEdit>(&page, "edtFilename")->text(), "Backup Quarn");
  EXPECT_TRUE(Child<QCheckBox>(&page, "chkAddDate")->isChecked());
  auto* copy = Child<QCheckBox>(&page, "chkCopyDRAK");
  // isVisibleTo asks whether the box would show if its group did. The page itself is never shown
  // here, so isVisible would be false for every control and prove nothing.
  EXPECT_FALSE(copy->isVisibleTo(page.gbContent));
  // The tree reported the program's own folder as selected: the tool is not copied onto itself.
  EXPECT_FALSE(copy->isChecked());
  EXPECT_EQ(Child<QLineEdit>(&page, "edtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(page.CanNext());
}

TEST_F(BackupPagesTest, TargetNextNeedsAnExistingFolderAndAnAllowedName) {
  const std::string dest = root / "Doel";
  fs::create_directories(dest);
  TfrmWizardBackupSelectTarget page(host);
  page.Globals = &globals;
  page.EnterPage();
  page.SelectFolder(QString::fromStdString(dest));
  auto* name = Child<QLineEdit>(&page, "edtFilename");

  // The refused names hold one of % & + ; = ^ or a letter outside ASCII: the bytes C3 A9 are é in
  // UTF-8. An empty name, a dot and a double quote are accepted.
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {
      {"Backup Quarn", true}, {"", true},     {"x.zip", true},        {"a\"b", true},
      {"50%", false},         {"a&b", false}, {"x+y", false},         {"a;b", false},
      {"a=b", false},         {"a^b", false}, {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    name->setText(QString::fromUtf8(c.name));
    EXPECT_EQ(page.CanNext(), c.allowed) << c.name;
  }

  // An allowed name is put back first, so the missing folder is the one remaining reason for
  // CanNext to refuse. No event is handled after the removal, so the page must look at the disk
  // when it is asked.
  name->setText("Backup Quarn");
  fs::remove(dest);
  EXPECT_FALSE(page.CanNext()) << "the selected folder no longer exists";
}

TEST_F(BackupPagesTest, TargetKeysAreStoredAndRestoredAndTheCopyStaysOff) {
  const std::string dest = root / "Doel";
  fs::create_directories(dest);
  // A folder stored earlier is where the tree starts; the restore target page stores its folder
  // with a trailing delimiter.
  globals.SetStringItem("TargetFolder", dest + "/");

  TfrmWizardBackupSelectTarget page(host);
  page.Globals = &globals;
  page.EnterPage();
  auto* copy = Child<QCheckBox>(&page, "chkCopyDRAK");
  // The stored path ended in a slash, yet the page reports the folder without one.
  EXPECT_EQ(page.SelectedFolder().toStdString(), dest);
  EXPECT_TRUE(copy->isChecked());

  Child<QLineEdit>(&page, "edtFilename")->setText("Mijn backup");
  Child<QLineEdit>(&page, "edtPassword")->setText("geheim");
  Child<QCheckBox>(&page, "chkAddDate")->setChecked(false);
  page.LeavePage();
  // LeavePage writes the folder as the tree reports it, so a value that came in with a trailing
  // delimiter goes back without it.
  EXPECT_EQ(globals.GetStringItem("TargetFolder"), dest) << "no delimiter is added";
  EXPECT_EQ(globals.GetStringItem("TargetFilename"), "Mijn backup");
  EXPECT_EQ(globals.GetStringItem("TargetFilePassword"), "geheim");
  EXPECT_FALSE(globals.GetBooleanItem("TargetFilenameAddDate"));
  EXPECT_TRUE(globals.GetBooleanItem("CopyDRAK"));

  // The program's own folder turns the copy off; another folder afterwards leaves it off.
  page.SelectFolder(QString::fromStdString(ProgramFolder()));
  // Selecting the program's folder clears the box at once. The box is not set again by a different
  // folder, so the stored CopyDRAK becomes false below.
  EXPECT_FALSE(copy->isChecked());
  page.SelectFolder(QString::fromStdString(dest));
  EXPECT_FALSE(copy->isChecked());
  page.LeavePage();
  EXPECT_FALSE(globals.GetBooleanItem("CopyDRAK"));

  // Entering again restores what was stored, whatever the controls hold meanwhile.
  Child<QLineEdit>(&page, "edtFilename")->clear();
  // The controls are given values that differ from the stored ones, so the checks after EnterPage
  // can pass only if it overwrites each of them.
  Child<QLineEdit>(&page, "edtPassword")->setText("anders");
  Child<QCheckBox>(&page, "chkAddDate")->setChecked(true);
  copy->setChecked(true);
  page.EnterPage();
  EXPECT_EQ(Child<QLineEdit>(&page, "edtFilename")->text(), "Mijn backup");
  EXPECT_EQ(Child<QLineEdit>(&page, "edtPassword")->text(), "geheim");
  EXPECT_FALSE(Child<QCheckBox>(&page, "chkAddDate")->isChecked());
  EXPECT_FALSE(copy->isChecked());
  EXPECT_EQ(page.SelectedFolder().toStdString(), dest);
}

// The archive's code page holds no Cyrillic or Japanese: such a password would open as "??????".
// Leaving forward says which characters cannot be used and keeps the page; going back lets go.
TEST_F(BackupPagesTest, TargetRefusesAPasswordTheArchiveCannotHold) {
  const std::string dest = root / "Doel";
  fs::create_directories(dest);
  TfrmWizardBackupSelectTarget page(host);
  page.Globals = &globals;
  page.EnterPage();
  page.SelectFolder(QString::fromStdString(dest));
  auto* password = Child<QLineEdit>(&page, "edtPassword");

  password->setText(QString::fromUtf8("пароль"));
  // LeavePage refuses by throwing EAbort after its message; returning normally would mean that the
  // page may be left.
  EXPECT_THROW(page.LeavePage(), EAbort);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("п"), std::string::npos) << messages[0];
  EXPECT_EQ(icons[0], ui::TMsgIcon::Warning);

  host.backward = true;
  EXPECT_NO_THROW(page.LeavePage());
  host.backward = false;
  // The count is still one: going back with the same unusable password adds no second message.
  EXPECT_EQ(messages.size(), 1u);

  // The euro sign is part of Windows-1252 but not of Latin-1, so this text tells the two code
  // pages apart. The password is compared below as UTF-8.
  password->setText(QString::fromUtf8("geheim café €"));
  EXPECT_NO_THROW(page.LeavePage()) << "every character of Windows-1252 can be used";
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(globals.GetStringItem("TargetFilePassword"), "geheim café €");
}

// ---- Run page -------------------------------------------------------------------------------

struct LogLine {
  // The two halves of a log line: date with time, and the text after the two separating spaces.
  std::string stamp, message;
};

// Splits the log into stamps and messages. Exactly two spaces are taken as separator, so a third
// stays in the message: the lines for single files keep their leading space, as in " Comprimeren
// van ...". An empty log still splits into one empty line, which is reported as a failure, so call
// this once something has been logged.
std::vector<LogLine> LogLines(QPlainTextEdit* memo) {
  static const QRegularExpression re("^(\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d)  (.*)$");
  std::vector<LogLine> lines;
  for (const QString& l : memo->toPlainText().split('\n')) {
    const auto m = re.match(l);
    if (!m.hasMatch()) {
      ADD_FAILURE() << "log line without time stamp: " << l.toStdString();
      // A line that does not fit is left out after the failure is recorded, so the result can be
      // shorter than the log.
      continue;
    }
    lines.push_back({m.captured(1).toStdString(), m.captured(2).toStdString()});
  }
  return lines;
}

// Adds a run page that is ready to start. Its keys were written by the source and target pages
// themselves, so these tests also cover how the three pages fit together.
class BackupRunPageTest : public BackupPagesTest {
 protected:
  void SetUp() override {
    // The base goes first: the pages built below need its dialog seam and cursor hooks. A fatal
    // failure in this method keeps the test body from running.
    BackupPagesTest::SetUp();
    DataFolderSpec shape = DataFolderSpec::Full();
    shape.licences = {"LIC-RUN"};
    data = wine.AddInstallation("Kantoor", shape);
    dest = root / "Backups";
    fs::create_directories(dest);

    // The keys come from the two selection pages, as the user leaves them.
    TfrmWizardBackupSelectSource source(host);
    source.Globals = &globals;
    EnterAndSearch(source);
    Enter(Child<QTreeWidget>(&source, "lvInstalls"));
    ASSERT_TRUE(source.CanNext());
    source.LeavePage();

    // Stored beforehand so that the target page opens on this folder. It is not the program's own,
    // so copying the tool stays switched on.
    globals.SetStringItem("TargetFolder", dest);
    TfrmWizardBackupSelectTarget target(host);
    target.Globals = &globals;
    target.EnterPage();
    // Without the date the archive has a fixed name, the one Archive() returns.
    Child<QCheckBox>(&target, "chkAddDate")->setChecked(false);
    Child<QLineEdit>(&target, "edtPassword")->setText("geheim");
    target.LeavePage();

    page.Globals = &globals;
    page.EnterPage();
    button = Child<QPushButton>(&page, "btnStartBackup");
    memo = Child<QPlainTextEdit>(&page, "memLog");
  }

  std::string Archive() const { return dest + "/Backup Quarn.zip"; }
  // The archive's password is the configured prefix followed by what the user typed, so unzip
  // needs both parts.
  std::string Password() const { return ui::AppConfig().passwordPrefix + "geheim"; }

  // Entry names of the archive as Info-ZIP lists them.
  std::vector<std::string> ArchiveNames() {
    std::string out;
    // Listing the names needs no password, even though the entries are encrypted.
    EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(Archive()), &out), 0);
    std::vector<std::string> names;
    std::size_t start = 0;
    // Each name runs up to its newline. For "DRAK.ini\nA\n" the first newline is at 8, so the next
    // search starts at 9 and finds the second at 10; after that nothing is found and the loop
    // ends. Text after the last newline would be dropped.
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      names.push_back(out.substr(start, nl - start));
    return names;
  }

  // Built with the host of the base class, which exists before the members of this class do.
  TfrmWizardBackupProcess page{host};
  QPushButton* button = nullptr;
  QPlainTextEdit* memo = nullptr;
  std::string data, dest;
};

TEST_F(BackupRunPageTest, SuccessfulRunLogsEachStepAndWritesTheEncryptedArchive) {
  EXPECT_FALSE(page.CanNext());
  // What the user can reach while the run works.
  int checks = 0;
  host.onProgress = [&] {
    // The first report does the checks; later ones only raise the counter, so a failing state is
    // reported once and not for each step.
    if (checks++ > 0) return;
    EXPECT_FALSE(page.CanPrevious());
    EXPECT_FALSE(page.CanNext());
    EXPECT_FALSE(page.CanClose());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(cursor, TCursor::Hourglass);
  };
  // The click returns when the run is over, so the results can be checked directly after it.
  button->click();
  EXPECT_GT(checks, 0);

  EXPECT_TRUE(page.CanNext());
  EXPECT_TRUE(page.CanPrevious());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(cursor, TCursor::Default);

  const std::vector<std::string> names = ArchiveNames();
  ASSERT_FALSE(names.empty());
  // The manifest is the first entry of the archive.
  EXPECT_EQ(names.front(), "DRAK.ini");
  const auto lines = LogLines(memo);
  // The texts are beginnings of lines, not whole lines. With n entries in the archive there are n
  // + 9 of them: four before the files and five after, so 12 for an archive of three.
  std::vector<std::string> expected = {
      "Starten van de backup",
      "Backup bestand: " + Archive(),
      "Voorbereiden...",
      "Comprimeren van " + std::to_string(names.size()) + " bestanden....",
  };
  // One line per entry, in the order of the archive. What follows the bracket is left open.
  for (const auto& n : names) expected.push_back(" Comprimeren van " + n + " (");
  expected.push_back("Controleren van de backup...");
  expected.push_back("Backup gecontroleerd: " + std::to_string(names.size()) +
                     " bestanden in orde");
  expected.push_back("Verplaatsen naar bestemming...");
  expected.push_back("Kopieren van de Backup & Migratie Tool naar de bestemming...");
  expected.push_back("Backup voltooid!");
  ASSERT_EQ(lines.size(), expected.size()) << memo->toPlainText().toStdString();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i].message.rfind(expected[i], 0), 0u) << lines[i].message;
  // A text document counts one closing paragraph mark as a character, so the last caret position
  // is one less than the count.
  EXPECT_EQ(memo->textCursor().position(), memo->document()->characterCount() - 1)
      << "the caret stays at the end";

  // Writing fills names x 100, the check after it the rest; the bar ends full.
  EXPECT_GT(host.progressMax, 100.0 * static_cast<double>(names.size()));
  EXPECT_EQ(host.progressPosition, host.progressMax);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_TRUE(fs::exists(dest + "/" + fs::path(platform::ModuleFileName()).filename().string()));

  // Encrypted with the configured prefix followed by the typed password, and with nothing less.
  EXPECT_EQ(RunCommand("unzip -tq -P " + ShellQuote(Password()) + " " + ShellQuote(Archive()) +
                       " >/dev/null 2>&1"),
            0);
  // The typed part alone must not open the archive.
  EXPECT_NE(RunCommand("unzip -tq -P geheim " + ShellQuote(Archive()) + " >/dev/null 2>&1"), 0);
  std::string extracted;
  ASSERT_EQ(RunCommand("unzip -p -P " + ShellQuote(Password()) + " " + ShellQuote(Archive()) +
                           " Database/HypDatabase.mdb",
                       &extracted),
            0);
  // Compared byte for byte with the source, so encryption and compression left the database
  // unchanged.
  EXPECT_EQ(extracted, ReadFile(data + "Database/HypDatabase.mdb"));
  std::string manifest;
  ASSERT_EQ(RunCommand(
                "unzip -p -P " + ShellQuote(Password()) + " " + ShellQuote(Archive()) + " DRAK.ini",
                &manifest),
            0);
  EXPECT_NE(manifest.find("Licentiecode=LIC-RUN"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("BronMap=" + data), std::string::npos) << manifest;
}

TEST_F(BackupRunPageTest, FailedRunKeepsNextOffUntilARunSucceeds) {
  // The destination disappears after the target page accepted it, so the run itself has to notice.
  fs::remove_all(dest);
  button->click();
  auto lines = LogLines(memo);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message.rfind("FOUT: [", 0), 0u) << lines.back().message;
  EXPECT_FALSE(page.CanNext());
  EXPECT_TRUE(page.CanPrevious());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(page.Busy());
  EXPECT_EQ(cursor, TCursor::Default);
  // A failed run must not create the missing destination on its own.
  EXPECT_FALSE(fs::exists(dest));

  fs::create_directories(dest);
  // The same page is used without entering it again: a failure leaves it ready for another
  // attempt.
  button->click();
  lines = LogLines(memo);
  EXPECT_EQ(lines.back().message, "Backup voltooid!");
  EXPECT_TRUE(page.CanNext());
  EXPECT_TRUE(fs::exists(Archive()));

  // A later failure does not take back the success of this visit.
  fs::remove_all(data + "Rapport");
  button->click();
  EXPECT_EQ(LogLines(memo).back().message.rfind("FOUT: [", 0), 0u);
  EXPECT_TRUE(page.CanNext());

  // A new visit starts without a run; the log keeps its lines.
  const auto before = LogLines(memo).size();
  // Entering resets the success that CanNext depends on, but not the log. The line count is taken
  // beforehand to prove the second part.
  page.EnterPage();
  EXPECT_FALSE(page.CanNext());
  EXPECT_EQ(LogLines(memo).size(), before);
}

TEST_F(BackupRunPageTest, SecondRunReplacesTheArchive) {
  button->click();
  ASSERT_EQ(LogLines(memo).back().message, "Backup voltooid!");
  // In the archive this file is called "Uitvoer/Offerte 2014.pdf": the Rapport folder is not part
  // of the entry name.
  const std::string doc = data + "Rapport/Uitvoer/Offerte 2014.pdf";
  // The contents change between the runs, so reading them back tells which run wrote the archive.
  WriteFile(doc, "tweede versie");
  button->click();

  int starts = 0, done = 0;
  for (const auto& l : LogLines(memo)) {
    // A comparison adds 0 or 1, so both sums count matching lines.
    starts += l.message == "Starten van de backup";
    done += l.message == "Backup voltooid!";
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(done, 2);
  std::string content;
  ASSERT_EQ(RunCommand("unzip -p -P " + ShellQuote(Password()) + " " + ShellQuote(Archive()) + " " +
                           ShellQuote("Uitvoer/Offerte 2014.pdf"),
                       &content),
            0);
  EXPECT_EQ(content, "tweede versie");
}

// ---- The backup sequence in the real window ---------------------------------------------------

TEST_F(BackupPagesTest, WindowWalksTheBackupSequenceAndMakesTheArchive) {
  DataFolderSpec shape = DataFolderSpec::Full();
  shape.licences = {"LIC-VENSTER"};
  const std::string data = wine.AddInstallation("Kantoor", shape);
  const std::string dest = root / "Backups";
  fs::create_directories(dest);

  // The real window is the host here and has its own globals, so the fixture's fake host and store
  // play no part.
  ui::TfrmMain window;
  window.show();
  // The enabled states follow the page when the application goes idle; a test says when.
  auto next = [&] {
    // A disabled button ignores click(), so its state must be brought up to date first, or the
    // step would silently do nothing.
    window.ActionListUpdate();
    window.btnVolgende->click();
    // Entering the source page posts its search; handling the events here runs it before the test
    // goes on.
    QCoreApplication::processEvents();
    window.ActionListUpdate();
  };
  auto title = [&] { return window.lblTitel->text().toStdString(); };

  next();
  ASSERT_EQ(title(), "Maak een keuze");
  Child<QRadioButton>(&window, "rbBackup")->setChecked(true);
  next();
  ASSERT_EQ(title(), "Backup maken");
  next();
  ASSERT_EQ(title(), "Selecteer een installatie");

  // The search ran once the page was on show; its popup is gone again.
  // The current page's controls lie in the window's page host now; other pages have controls
  // of the same names, so they are reached through the page.
  auto* source = dynamic_cast<TfrmWizardBackupSelectSource*>(window.CurrentPage());
  ASSERT_NE(source, nullptr);
  QTreeWidget* list = source->Picker->lvInstalls;
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), data);
  ASSERT_NE(window.gbPopupPanel, nullptr);
  EXPECT_FALSE(window.gbPopupPanel->isVisible());
  EXPECT_FALSE(window.btnVolgende->isEnabled()) << "no option chosen yet";
  Enter(list);
  window.ActionListUpdate();
  EXPECT_TRUE(window.btnVolgende->isEnabled());
  next();
  ASSERT_EQ(title(), "Bestemming");

  auto* target = dynamic_cast<TfrmWizardBackupSelectTarget*>(window.CurrentPage());
  ASSERT_NE(target, nullptr);
  target->SelectFolder(QString::fromStdString(dest));
  target->chkAddDate->setChecked(false);
  target->edtPassword->setText("venster");
  next();
  ASSERT_EQ(title(), "Uitvoeren backup");
  EXPECT_FALSE(window.btnVolgende->isEnabled());

  auto* run = dynamic_cast<TfrmWizardBackupProcess*>(window.CurrentPage());
  ASSERT_NE(run, nullptr);
  QPushButton* button = run->btnStartBackup;
  button->click();
  window.ActionListUpdate();
  EXPECT_EQ(LogLines(run->memLog).back().message, "Backup voltooid!");
  EXPECT_TRUE(window.btnVolgende->isEnabled());
  EXPECT_FALSE(window.ProgressBar->isVisible());
  // Qt returns null when no override cursor is left, so each hourglass that was set has been taken
  // away again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";

  // Back and forth: a new visit of the run page starts without a run.
  window.ActionListUpdate();
  window.btnVorige->click();
  window.ActionListUpdate();
  ASSERT_EQ(title(), "Bestemming");
  next();
  ASSERT_EQ(title(), "Uitvoeren backup");
  EXPECT_FALSE(window.btnVolgende->isEnabled());
  // The pointer dates from the first visit, which relies on the window keeping its page objects
  // when the user goes back.
  button->click();
  window.ActionListUpdate();
  next();
  EXPECT_EQ(title(), "Klaar!");

  const std::string archive = dest + "/Backup Quarn.zip";
  EXPECT_EQ(RunCommand("unzip -tq -P " + ShellQuote(ui::AppConfig().passwordPrefix + "venster") +
                       " " + ShellQuote(archive) + " >/dev/null 2>&1"),
            0);
  std::string manifest;
  ASSERT_EQ(RunCommand("unzip -p -P " + ShellQuote(ui::AppConfig().passwordPrefix + "venster") +
                           " " + ShellQuote(archive) + " DRAK.ini",
                       &manifest),
            0);
  EXPECT_NE(manifest.find("Licentiecode=LIC-VENSTER"), std::string::npos) << manifest;
}

// In the window: Vorige leaves the source page without a word, Volgende warns once and goes
// on, and the backup of the folder with its damaged database is made.
TEST_F(BackupPagesTest, WindowGoesOnFromATypedFolderWhoseDatabaseCannotBeRead) {
  const std::string data = MakeDataFolder(root / "Kapot/Data");
  WriteDamagedJet4(data + "Database/HypDatabase.mdb", Jet4Damage::TextFile);
  const std::string dest = root / "Backups";
  fs::create_directories(dest);

  ui::TfrmMain window;
  window.show();
  // The stored choice takes the place of a click on the choice page: value 1 leads to the backup
  // pages, as the cast to the backup source page confirms.
  window.Globals().SetIntegerItem("Functie", 1);
  // Expects the button to be enabled before clicking it, so a blocked step is reported where it
  // happens and not later as a wrong title.
  auto press = [&](QPushButton* button) {
    window.ActionListUpdate();
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
    QCoreApplication::processEvents();
  };
  auto title = [&] { return window.lblTitel->text().toStdString(); };
  // Three steps: from the opening page to the choice, then to the introduction, then to the source
  // page.
  for (int i = 0; i < 3; ++i) press(window.btnVolgende);
  auto* source = dynamic_cast<TfrmWizardBackupSelectSource*>(window.CurrentPage());
  ASSERT_NE(source, nullptr);
  Enter(source->Picker->edtInstallRoot);
  source->Picker->edtInstallRoot->setText(QString::fromStdString(data));

  // Whatever was reported on the way here is dropped, so the counts below belong to leaving the
  // source page.
  messages.clear();
  press(window.btnVorige);
  EXPECT_EQ(title(), "Backup maken");
  EXPECT_TRUE(messages.empty());
  press(window.btnVolgende);
  // The same page object comes back with the typed folder still in it, so the next step can leave
  // forward without typing it again.
  ASSERT_EQ(window.CurrentPage(), source);

  press(window.btnVolgende);
  EXPECT_EQ(title(), "Bestemming");
  ASSERT_EQ(messages.size(), 1u) << "the database error, once, as a warning";
  EXPECT_EQ(captions[0], "Waarschuwing");
  EXPECT_EQ(window.Globals().GetStringItem("SourceFolder"), data);
  EXPECT_EQ(window.Globals().GetStringItem("LicentieCode"), "");

  auto* target = dynamic_cast<TfrmWizardBackupSelectTarget*>(window.CurrentPage());
  ASSERT_NE(target, nullptr);
  target->SelectFolder(QString::fromStdString(dest));
  target->chkAddDate->setChecked(false);
  target->edtPassword->setText("kapot");
  press(window.btnVolgende);
  auto* run = dynamic_cast<TfrmWizardBackupProcess*>(window.CurrentPage());
  ASSERT_NE(run, nullptr);
  run->btnStartBackup->click();
  EXPECT_EQ(LogLines(run->memLog).back().message, "Backup voltooid!");

  const std::string password = ShellQuote(ui::AppConfig().passwordPrefix + "kapot");
  const std::string archive = ShellQuote(dest + "/Backup Quarn.zip");
  std::string manifest, database;
  ASSERT_EQ(RunCommand("unzip -p -P " + password + " " + archive + " DRAK.ini", &manifest), 0);
  // The line ends directly after the equals sign: the unreadable licence reaches the manifest as
  // an empty value, with the key still present.
  EXPECT_NE(manifest.find("Licentiecode=\r\n"), std::string::npos) << manifest;
  ASSERT_EQ(RunCommand("unzip -p -P " + password + " " + archive + " Database/HypDatabase.mdb",
                       &database),
            0);
  EXPECT_EQ(database, ReadFile(data + "Database/HypDatabase.mdb")) << "the damaged file goes along";
}

TEST_F(BackupRunPageTest, TypedSourceIsDescribedInTheManifest) {
  DataFolderSpec shape;
  shape.licences = {"LIC-HAND"};
  shape.extraFiles = {{"Rapport/Uitvoer/Map/Brief.txt", std::string(7000, 'b')}};
  const std::string typed = MakeDataFolder(root / "Hand/Data", shape);

  // The row of the listed installation is still selected when the folder is typed.
  TfrmWizardBackupSelectSource source(host);
  source.Globals = &globals;
  EnterAndSearch(source);
  ASSERT_EQ(source.Picker->lvInstalls->selectedItems().size(), 1);
  Enter(source.Picker->edtInstallRoot);
  source.Picker->edtInstallRoot->setText(QString::fromStdString(typed));
  source.LeavePage();

  button->click();
  ASSERT_EQ(LogLines(memo).back().message, "Backup voltooid!");
  std::string manifest;
  ASSERT_EQ(RunCommand(
                "unzip -p -P " + ShellQuote(Password()) + " " + ShellQuote(Archive()) + " DRAK.ini",
                &manifest),
            0);
  const std::string expected[] = {
      "BronMap=" + typed,
      "Licentiecode=LIC-HAND",
      "Omvang=" + SizeToText(TreeBytes(typed)),
      "Aantal=" + std::to_string(MeasureFolder(typed).entryCount),
  };
  // The line ending is part of the search, so a longer value does not match: "Aantal=1" is not
  // found in "Aantal=12".
  for (const auto& line : expected)
    EXPECT_NE(manifest.find(line + "\r\n"), std::string::npos) << line << "\n" << manifest;
  EXPECT_EQ(manifest.find("LIC-RUN"), std::string::npos) << "nothing of the listed row";
  const std::vector<std::string> names = ArchiveNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Uitvoer/Map/Brief.txt"), names.end());
}

}  // namespace
