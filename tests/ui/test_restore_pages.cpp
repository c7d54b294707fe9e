// The restore target page, the backup file page and the restore run page, driven through their
// real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/ui/FakeWizardHost.h"
#include "support/TempDir.h"
#include "core/Cursor.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "platform/Platform.h"
#include "ui/AppConfig.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/wizard/InstallPicker.h"
#include "ui/wizard/FunctieKeuze.h"
#include "ui/wizard/Klaar.h"
#include "ui/wizard/RunPage.h"
#include "ui/wizard/restore/Process.h"
#include "ui/wizard/restore/SelectSourceBackup.h"
#include "ui/wizard/restore/TargetInstallation.h"

namespace fs = std::filesystem;
using namespace drak;
using namespace drak::ui;
using drak::test::ShellQuote;
using drak::test::TempDir;

namespace {

// The tests drive the wizard's restore pages through their widgets and check the outcome in three
// places: the controls, the TGlobals store and the folders on disk. MakePage ties a page to the
// fixture's fake host and store, EnterPage loads the page's state, and LeavePage writes the user's
// choice to the store, where the following page finds it. Work that a page queues on entry runs
// only when the test processes events. Questions go through the dialog seam, so a test can answer
// them and look at the page in mid-run. The last test walks the same pages inside the wizard
// window itself.
const QString kInvalidMessage = QString::fromUtf8(kInvalidDataFolderMessage);

// The ODBC fixture keeps one folder per process, made in the TMPDIR of its first use. That first
// use happens here, before the tests point TMPDIR at folders that go away with each test.
class OdbcProcessFolder : public ::testing::Environment {
 public:
  // The folder is a member and the fixture a local: the fixture is needed just for its first use,
  // while the folder has to last until TearDown.
  void SetUp() override {
    FFolder = std::make_unique<TempDir>();
    drak::test::OdbcFixture first(FFolder->path(), {});
  }
  void TearDown() override { FFolder.reset(); }

 private:
  std::unique_ptr<TempDir> FFolder;
};
// GoogleTest owns the registered environment and deletes it, so the bare new has no matching
// delete. Registering during static initialisation puts SetUp ahead of the first test.
[[maybe_unused]] const ::testing::Environment* const kOdbcProcessFolder =
    ::testing::AddGlobalTestEnvironment(new OdbcProcessFolder);

// Per test: its own home, configuration, Wine prefix, ODBC configuration and temp folder, a
// fresh store, the fake main window, a recorded screen cursor, and the dialog seam reset.
class PageTest : public ::testing::Test {
 protected:
  PageTest()
      : home("HOME", dir / "home"),
        config("XDG_CONFIG_HOME", dir / "config"),
        wine("WINEPREFIX", dir / "wine"),
        odbc("ODBCSYSINI", dir / "odbc"),
        tmp("TMPDIR", dir / "tmp") {
    // The initialisers above only name these folders; they are created here, before a page or
    // fixture looks into them.
    for (const auto& d : {"home", "config", "wine", "odbc", "tmp"}) fs::create_directories(dir / d);
    // The size and date texts expected further down, such as "1,5 KB" and "15-12-2014 10:19:04",
    // are written for the default regional settings, so those are put in place before a page
    // formats anything.
    SetRegional(RegionalSettings{});
    // The hooks capture this fixture, so they must not outlive it; the destructor replaces them.
    // Cursor changes end up in a plain member that tests can read, also in the middle of a run.
    SetCursorHooks({[this] { return cursor; }, [this](TCursor c) { cursor = c; }});
  }
  // Seam callbacks refer to locals of the test body and the cursor hooks to this object. Putting
  // empty ones in their place keeps a later test from calling into variables that no longer exist.
  ~PageTest() override {
    SetCursorHooks({});
    SetDialogSeam({});
  }

  // The store is assigned before InitPage, so a page can use it from its first step. The caller
  // owns the page; the host is told about the page made last, which matters in tests that make
  // two.
  template <class Page>
  std::unique_ptr<Page> MakePage() {
    auto page = std::make_unique<Page>(host);
    page->Globals = &globals;
    page->InitPage();
    host.page = page.get();
    return page;
  }

  // Shows a page as the main window would and makes it the active window, so that focus and
  // mouse input reach its controls.
  static void ShowActive(QWidget* page) {
    // The assertion needs a function returning void, and when it fails it ends this helper only:
    // the calling test carries on after it.
    page->show();
    QApplication::setActiveWindow(page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
  }

  // Declared before the ScopedEnv members, so the folder exists when they are built and is
  // destroyed after them. Moving it down would let the variables be initialised from a path that
  // is not there yet.
  TempDir dir;
  drak::test::ScopedEnv home, config, wine, odbc, tmp;
  TGlobals globals;
  drak::test::TFakeWizardHost host;
  // Written through the cursor hooks. It starts at Default, so finding Default after a run that
  // was seen with Hourglass shows that the page put the cursor back.
  TCursor cursor = TCursor::Default;
};

// The result is in viewport coordinates, so the click has to be sent to list->viewport() and not
// to the list. The row must exist, which is why callers check the row count or the captions first.
QPoint RowCenter(QTreeWidget* list, int row) {
  return list->visualItemRect(list->topLevelItem(row)).center();
}

// Gives column 0 in the order the list shows. Tests that don't care about that order sort the
// result before comparing.
QStringList Captions(QTreeWidget* list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
  return out;
}

// ---- Restore target page ---------------------------------------------------------------------

class TargetPageTest : public PageTest {
 protected:
  // Both fixtures use the folders that the base class has already put in WINEPREFIX and
  // ODBCSYSINI, so what they set up is what the page's search finds.
  TargetPageTest() : prefix(dir / "wine"), odbcConfig(dir / "odbc", {}) {}

  drak::test::WinePrefixFixture prefix;
  drak::test::OdbcFixture odbcConfig;
};

TEST_F(TargetPageTest, SearchRunsAfterEntryFillsRowsAndSelectsNone) {
  const std::string kantoor = prefix.AddInstallation("Kantoor");
  drak::test::DataFolderSpec foldersOnly = drak::test::DataFolderSpec::FoldersOnly();
  const std::string leeg = prefix.AddInstallation("Leeg", foldersOnly);
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  // The search is over by the time processEvents returns, so Busy can only be seen from inside it.
  // The flag latches: one pump during the search that finds the page busy is enough.
  bool busySeenWhilePumping = false;
  host.onPump = [&] { busySeenWhilePumping = busySeenWhilePumping || page->Busy(); };

  page->EnterPage();
  // The search is queued: entering itself neither shows the popup nor adds rows.
  EXPECT_TRUE(host.popups.empty());
  EXPECT_EQ(page->Picker->lvInstalls->topLevelItemCount(), 0);

  // Runs the queued search to its end. The popup, the busy state and the rows can therefore be
  // checked right after it without waiting.
  QCoreApplication::processEvents();
  ASSERT_EQ(host.popups.size(), 1u);
  EXPECT_EQ(host.popups[0].second, "Momentje...");
  EXPECT_EQ(host.popups[0].first, "Er wordt naar bestaande installaties gezocht...");
  EXPECT_GE(host.hidePopups, 1);
  EXPECT_TRUE(busySeenWhilePumping);
  EXPECT_FALSE(page->Busy());

  // The folders-only installation is listed too: the restore brings the databases.
  ASSERT_EQ(page->Picker->lvInstalls->topLevelItemCount(), 2);
  // The folders are collected from column 1 and looked up by value, because the test does not fix
  // the order in which installations are found.
  QStringList folders;
  for (int i = 0; i < 2; ++i) folders << page->Picker->lvInstalls->topLevelItem(i)->text(1);
  EXPECT_TRUE(folders.contains(QString::fromStdString(kantoor)));
  EXPECT_TRUE(folders.contains(QString::fromStdString(leeg)));
  // With neither a row nor a radio button chosen the page holds no target, so Next stays off. Two
  // rows are found here, and the page must not pick one for the user.
  EXPECT_TRUE(page->Picker->lvInstalls->selectedItems().isEmpty());
  EXPECT_FALSE(page->Picker->rbAuto->isChecked());
  EXPECT_FALSE(page->Picker->rbManual->isChecked());
  EXPECT_FALSE(page->CanNext());
  EXPECT_EQ(page->Picker->lvInstalls->headerItem()->text(0), "Licentie");
  EXPECT_EQ(page->Picker->lvInstalls->headerItem()->text(1), "Installatie");
  EXPECT_EQ(page->Picker->lvInstalls->columnWidth(0), 120);

  // Entering again with rows does not search again.
  page->LeavePage();
  page->EnterPage();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.popups.size(), 1u);
  // LeavePage ran above with nothing chosen. It did not throw, and it left no "TargetFolder" item
  // behind, not even an empty one.
  EXPECT_FALSE(globals.ItemExists("TargetFolder"));
}

// The prefix holds no installation, so the list stays empty and each new entry has a reason to
// search. Two entries before the event loop runs share one queued search, hence one popup; the
// entry after that search brings the count to two.
TEST_F(TargetPageTest, EmptyResultSearchesAgainOnEveryEntryButOnlyOnceWhenQueued) {
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  page->EnterPage();
  page->LeavePage();
  page->EnterPage();  // before the first search had its turn
  QCoreApplication::processEvents();
  EXPECT_EQ(host.popups.size(), 1u);
  EXPECT_EQ(page->Picker->lvInstalls->topLevelItemCount(), 0);

  page->LeavePage();
  page->EnterPage();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.popups.size(), 2u);
}

TEST_F(TargetPageTest, ClickingARowChoosesItAndDoubleClickMovesOn) {
  const std::string kantoor = prefix.AddInstallation("Kantoor");
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  ShowActive(page.get());
  page->EnterPage();
  QCoreApplication::processEvents();
  ASSERT_EQ(page->Picker->lvInstalls->topLevelItemCount(), 1);
  EXPECT_EQ(page->Picker->lvInstalls->topLevelItem(0)->text(0), "LIC-0001");

  // A double click in the empty part of the list, with no row selected, does nothing.
  QTest::mouseDClick(page->Picker->lvInstalls->viewport(), Qt::LeftButton, {},
                     QPoint(10, page->Picker->lvInstalls->viewport()->height() - 5));
  EXPECT_EQ(host.executeNextCalls, 0);

  QTest::mouseClick(page->Picker->lvInstalls->viewport(), Qt::LeftButton, {},
                    RowCenter(page->Picker->lvInstalls, 0));
  EXPECT_TRUE(page->Picker->rbAuto->isChecked());
  EXPECT_FALSE(page->Picker->rbManual->isChecked());
  EXPECT_TRUE(page->CanNext());

  // The test never calls LeavePage itself, so finding the folder in the store afterwards shows
  // that the double click took the page through its normal way out and did not merely ask for the
  // next page.
  QTest::mouseDClick(page->Picker->lvInstalls->viewport(), Qt::LeftButton, {},
                     RowCenter(page->Picker->lvInstalls, 0));
  EXPECT_EQ(host.executeNextCalls, 1);
  EXPECT_EQ(host.movedNext, 1);
  EXPECT_EQ(globals.GetStringItem("TargetFolder"), kantoor);
}

// One typed path and the folder it should resolve to. For example "Kantoor" is typed as the
// installation folder, and the stored target is its subfolder "Kantoor/Data".
struct ManualCase {
  const char* name;
  const char* typed;     // below the test folder
  const char* expected;  // "TargetFolder" below the test folder; nullptr: not accepted
};

class ManualFolderTest : public TargetPageTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualFolderTest, TypedFolderIsCheckedAsItChangesAndStoredWhenLeaving) {
  const ManualCase& c = GetParam();
  const std::string base = dir / "inst";
  // The layout behind the cases: a data folder with a sibling "Programma" below one installation
  // folder, and "Half", which lacks part of the layout. "Nergens" is never made, so that case
  // tests a missing path.
  drak::test::MakeDataFolder(base + "/Kantoor/Data", drak::test::DataFolderSpec::FoldersOnly());
  fs::create_directories(base + "/Kantoor/Programma");
  drak::test::MakeDataFolder(base + "/Half", drak::test::DataFolderSpec::MissingLayout());
  // A marker from an earlier visit. After a refused leave it must still be there, which tells
  // "nothing written" apart from "written as empty".
  globals.SetStringItem("TargetFolder", "earlier/");

  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  ShowActive(page.get());
  page->EnterPage();
  QCoreApplication::processEvents();

  QTest::mouseClick(page->Picker->edtInstallRoot, Qt::LeftButton);
  EXPECT_TRUE(page->Picker->rbManual->isChecked());
  EXPECT_FALSE(page->Picker->rbAuto->isChecked());
  // The keys arrive one at a time, so the page also checks unfinished paths on the way. What
  // counts below is the verdict after the last key; in the "Kantoor/Data" case the text passes
  // through the equally acceptable "Kantoor" before it is complete.
  QTest::keyClicks(page->Picker->edtInstallRoot, QString::fromStdString(base + "/" + c.typed));

  if (c.expected) {
    EXPECT_EQ(page->Picker->lblValidate->text(), "");
    EXPECT_TRUE(page->CanNext());
  } else {
    EXPECT_EQ(page->Picker->lblValidate->text(), kInvalidMessage);
    EXPECT_FALSE(page->CanNext());
  }
  if (!c.expected) {
    // Leaving forward checks once more and refuses, writing nothing.
    EXPECT_THROW(page->LeavePage(), EAbort);
    EXPECT_EQ(globals.GetStringItem("TargetFolder"), "earlier/");
    return;
  }
  page->LeavePage();
  const std::string stored = globals.GetStringItem("TargetFolder");
  // Other code appends names such as "Database/..." straight to the stored folder, so the closing
  // '/' is part of the contract, whether or not the user typed it.
  ASSERT_EQ(stored.back(), '/');
  // Comparing canonical paths leaves spelling out of it: the stored path ends in '/', the expected
  // one does not, and a temp folder reached through a link would differ as well.
  EXPECT_EQ(fs::canonical(stored), fs::canonical(base + "/" + c.expected));
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits. In "SiblingOfData" the typed "Kantoor/Programma" leads to the "Data" folder beside it;
// "Half" and "Nergens" have a null expectation and must be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualFolderTest,
    ::testing::Values(ManualCase{"DataFolderItself", "Kantoor/Data", "Kantoor/Data"},
                      ManualCase{"WithTrailingDelimiter", "Kantoor/Data/", "Kantoor/Data"},
                      ManualCase{"InstallationFolder", "Kantoor", "Kantoor/Data"},
                      ManualCase{"SiblingOfData", "Kantoor/Programma", "Kantoor/Data"},
                      ManualCase{"MissingLayout", "Half", nullptr},
                      ManualCase{"Absent", "Nergens", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TargetPageTest, MessageShowsWhileTypingAndTypedFolderBeatsSelectedRow) {
  prefix.AddInstallation("Kantoor");
  const std::string typed = drak::test::MakeDataFolder(dir / "Elders");
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  ShowActive(page.get());
  page->EnterPage();
  QCoreApplication::processEvents();
  QTest::mouseClick(page->Picker->lvInstalls->viewport(), Qt::LeftButton, {},
                    RowCenter(page->Picker->lvInstalls, 0));
  ASSERT_TRUE(page->Picker->rbAuto->isChecked());
  EXPECT_EQ(page->Picker->lblValidate->text(), "");  // empty until the text changes

  QTest::mouseClick(page->Picker->edtInstallRoot, Qt::LeftButton);
  const QString full = QString::fromStdString(typed);
  // Leaves out the last three characters. The path from MakeDataFolder ends in '/', so the text
  // stops at ".../Elde", which does not exist and brings up the message; typing "rs/" completes it
  // and clears the message again.
  QTest::keyClicks(page->Picker->edtInstallRoot, full.left(full.size() - 3));
  EXPECT_EQ(page->Picker->lblValidate->text(), kInvalidMessage);
  EXPECT_FALSE(page->CanNext());
  QTest::keyClicks(page->Picker->edtInstallRoot, full.right(3));
  EXPECT_EQ(page->Picker->lblValidate->text(), "");
  ASSERT_FALSE(page->Picker->lvInstalls->selectedItems().isEmpty());  // the row stays selected

  page->LeavePage();
  // The row is still selected at this point, so the selection alone does not decide: the folder
  // the user turned to last, the typed one, is stored.
  EXPECT_EQ(globals.GetStringItem("TargetFolder"), typed);
}

TEST_F(TargetPageTest, BrowseStartsAtTheTypedFolderAndCancelChangesNothing) {
  drak::test::MakeDataFolder(dir / "Gekozen", drak::test::DataFolderSpec::FoldersOnly());
  // The callback reads this variable by reference. Setting it to nullopt further down turns the
  // second browse into a cancelled one without installing a new seam.
  std::optional<QString> answer = QString::fromStdString(dir / "Gekozen");
  QString askedTitle, askedStart;
  DialogSeam seam;
  seam.browseFolder = [&](const QString& title, const QString& start) {
    askedTitle = title;
    askedStart = start;
    return answer;
  };
  SetDialogSeam(seam);
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  ShowActive(page.get());
  // The dialog is to start at whatever the edit holds, so a text that is no data folder will do
  // here.
  page->Picker->edtInstallRoot->setText("/begin");

  QTest::mouseClick(page->Picker->edtInstallRootButton, Qt::LeftButton);
  EXPECT_TRUE(page->Picker->rbManual->isChecked());
  EXPECT_TRUE(page->CanNext());
  EXPECT_EQ(askedTitle, "Selecteer de data-map van de Quarn-installatie");
  EXPECT_EQ(askedStart, "/begin");
  EXPECT_EQ(page->Picker->edtInstallRoot->text(), QString::fromStdString(dir / "Gekozen"));
  EXPECT_EQ(page->Picker->lblValidate->text(), "");

  // A cancelled browse returns no value. The edit must keep the folder chosen before, and that
  // folder is also where the second dialog was asked to start.
  answer = std::nullopt;
  page->Picker->edtInstallRootButton->click();
  EXPECT_EQ(askedStart, QString::fromStdString(dir / "Gekozen"));
  EXPECT_EQ(page->Picker->edtInstallRoot->text(), QString::fromStdString(dir / "Gekozen"));
}

// The search runs from the event loop, where no caller could catch its exception, so the page has
// to turn a failure into one message. It must also undo what the search set up: the popup, the
// busy state and the cursor, or the user would be stuck on the page.
TEST_F(TargetPageTest, SearchErrorIsReportedAndLeavesThePageUsable) {
  drak::test::DataFolderSpec foldersOnly = drak::test::DataFolderSpec::FoldersOnly();
  const std::string broken = prefix.AddInstallation("Kapot", foldersOnly);
  drak::test::WriteDamagedJet4(broken + "Database/HypDatabase.mdb",
                               drak::test::Jet4Damage::TextFile);
  std::vector<QString> messages;
  DialogSeam seam;
  seam.showMessage = [&](const QString& text, const QString&, TMsgIcon) {
    messages.push_back(text);
  };
  SetDialogSeam(seam);
  auto page = MakePage<TfrmWizardRestoreTargetInstallation>();
  page->EnterPage();
  QCoreApplication::processEvents();

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("HypDatabase.mdb")) << messages[0].toStdString();
  EXPECT_FALSE(page->Busy());
  EXPECT_EQ(cursor, TCursor::Default);
  EXPECT_GE(host.hidePopups, 1);
  EXPECT_TRUE(page->CanPrevious());
  EXPECT_TRUE(page->CanClose());
}

// ---- Backup file page ------------------------------------------------------------------------

class BackupFilePageTest : public PageTest {
 protected:
  // Writes a file of `size` bytes.
  static void MakeFile(const std::string& path, std::size_t size) {
    // The content is no archive, so tests that list these files show that the page goes by the
    // name. Callers don't make the folder first; they rely on WriteFile for that.
    drak::test::WriteFile(path, std::string(size, 'x'));
  }
};

TEST(BackupFileTree, ItemsEndingInZipAreNeverAdded) {
  struct {
    const char* path;
    bool added;
  } cases[] = {{"/a/Backups", true},  {"/a/old.zip", false}, {"/a/OLD.ZIP", false},
               {"/a/Old.ZiP", false}, {"/a/.zip", false},    {"/a/old.zip.bak", true},
               {"/a/old.zipx", true}, {"/a/zip", true},      {"/x.zip/inner", true},
               {"/a/old.gz", true}};
  // Only the end of the last path part counts, in any letter case. "/a/.zip" is refused although
  // nothing precedes the dot, "/a/zip" is kept because it has no dot, and "/x.zip/inner" is kept
  // because only its parent ends that way.
  for (const auto& c : cases) EXPECT_EQ(tvFoldersAddFolder(c.path), c.added) << c.path;
}

TEST_F(BackupFilePageTest, FirstVisitOpensTheProgramFolder) {
  // The store has no "RestoreOrigin" yet, so the page falls back to the folder of the running
  // program, which here is the test program's own.
  const QString programFolder =
      QFileInfo(QString::fromStdString(platform::ModuleFileName())).absolutePath();
  // A ZIP file beside the program, removed again when the test ends.
  const std::string beside = programFolder.toStdString() + "/" + "drak-restore-pages-test-" +
                             std::to_string(getpid()) + ".ZIP";
  MakeFile(beside, 10);
  // This folder is not a temporary one, so the file has to be removed explicitly. A destructor
  // does it also when an ASSERT returns from the test early; the process id in the name keeps
  // parallel runs apart.
  struct Remove {
    std::string path;
    ~Remove() { fs::remove(path); }
  } remove{beside};

  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  page->EnterPage();
  EXPECT_EQ(page->CurrentFolder(), programFolder);
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), programFolder.toStdString());
  EXPECT_TRUE(
      Captions(page->lvFiles).contains(QString::fromStdString(fs::path(beside).filename())));
  // Other ZIP files may lie beside the program, so the test asks that the first row be selected
  // and not that a certain file is.
  ASSERT_EQ(page->lvFiles->selectedItems().size(), 1);
  EXPECT_EQ(page->lvFiles->indexOfTopLevelItem(page->lvFiles->selectedItems()[0]), 0);
  EXPECT_TRUE(page->CanNext());
}

TEST_F(BackupFilePageTest, ListsZipFilesInAnyCaseWithSizeAndDate) {
  const std::string folder = dir / "backups";
  MakeFile(folder + "/klein.zip", 1000);
  MakeFile(folder + "/GROOT.ZIP", 1536);
  // A hidden file of zero bytes: neither the leading dot nor the empty content may keep it out of
  // the list.
  MakeFile(folder + "/.verborgen.Zip", 0);
  MakeFile(folder + "/notities.txt", 5);
  MakeFile(folder + "/half.zipx", 5);
  // A folder whose name ends in ".zip" matches by name but is not a file, so it must stay out of
  // the file list.
  fs::create_directories(folder + "/map.zip");
  fs::create_directories(folder + "/Sub");
  const LocalDateTime stamp{2014, 12, 15, 10, 19, 4};
  // The stamp is local time. It goes through system time to the file clock, so the page's
  // conversion back to local time gives the same digits in any time zone; the cast brings the
  // value to the resolution last_write_time takes.
  fs::last_write_time(folder + "/GROOT.ZIP",
                      std::chrono::time_point_cast<fs::file_time_type::duration>(
                          fs::file_time_type::clock::from_sys(FromLocal(stamp))));

  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  page->EnterPage();
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(folder)));

  QStringList names = Captions(page->lvFiles);
  ASSERT_EQ(names.size(), 3);
  names.sort();
  EXPECT_EQ(names, QStringList({".verborgen.Zip", "GROOT.ZIP", "klein.zip"}));
  // value(0) gives a null pointer when nothing is selected, and its index is then -1, so a missing
  // selection shows up as a failed check and not as a crash.
  EXPECT_EQ(page->lvFiles->indexOfTopLevelItem(page->lvFiles->selectedItems().value(0)), 0);
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* item = page->lvFiles->topLevelItem(i);
    EXPECT_TRUE(item->textAlignment(1) & Qt::AlignRight);
    EXPECT_TRUE(item->textAlignment(2) & Qt::AlignRight);
    // 1000 bytes stay below 1024 and are shown as bytes; 1536 / 1024 = 1.5 becomes "1,5 KB" with a
    // decimal comma.
    if (item->text(0) == "klein.zip") {
      EXPECT_EQ(item->text(1), "1000 b");
    } else if (item->text(0) == "GROOT.ZIP") {
      EXPECT_EQ(item->text(1), "1,5 KB");
      EXPECT_EQ(item->text(2), "15-12-2014 10:19:04");
    } else {
      EXPECT_EQ(item->text(1), "0 b");
    }
  }
  const QTreeWidgetItem* header = page->lvFiles->headerItem();
  EXPECT_EQ(header->text(0), "Bestand");
  EXPECT_EQ(header->text(1), "Omvang");
  EXPECT_EQ(header->text(2), "Datum/Tijd");
  EXPECT_EQ(page->lvFiles->columnWidth(1), 75);
  EXPECT_EQ(page->lvFiles->columnWidth(2), 120);
}

TEST_F(BackupFilePageTest, TreeShowsFoldersButNoItemEndingInZip) {
  const std::string folder = dir / "tree";
  fs::create_directories(folder + "/Backups");
  fs::create_directories(folder + "/oud.zip");
  fs::create_directories(folder + "/NIEUW.ZIP");
  MakeFile(folder + "/los.zip", 3);
  MakeFile(folder + "/tekst.txt", 3);

  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  // The view works on a filter proxy over the file system model. Paths are looked up in the source
  // model, while rows and the view's indexes belong to the proxy, so both are needed here.
  auto* proxy = qobject_cast<QSortFilterProxyModel*>(page->tvFolders->model());
  ASSERT_NE(proxy, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  ASSERT_NE(model, nullptr);
  // QFileSystemModel reads folders in a background thread. The signal is connected before the tree
  // moves, so a folder that is read quickly is not missed.
  bool loaded = false;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
    if (path == QString::fromStdString(folder)) loaded = true;
  });
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(folder)));
  // Asks for the folder's contents explicitly: making a folder current does not by itself mean
  // that its children are read.
  model->fetchMore(model->index(QString::fromStdString(folder)));
  // QTRY_* report through QTestLib, which a GoogleTest run never sees: wait and assert here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
  QCoreApplication::processEvents();

  // The view's current index is a proxy index already, so the rows counted below it are those left
  // after filtering: of two ZIP-named folders, two files and "Backups", only "Backups" remains.
  const QModelIndex parent = page->tvFolders->currentIndex();
  QStringList shown;
  for (int r = 0; r < proxy->rowCount(parent); ++r)
    shown << proxy->index(r, 0, parent).data().toString();
  EXPECT_EQ(shown, QStringList({"Backups"}));
}

TEST_F(BackupFilePageTest, EveryFolderChangeStoresTheFolderAndRefillsTheList) {
  const std::string a = dir / "a", b = dir / "b";
  MakeFile(a + "/een.zip", 1);
  MakeFile(b + "/twee.zip", 1);
  MakeFile(b + "/drie.zip", 1);
  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  page->EnterPage();

  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(a)));
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), a);
  EXPECT_EQ(Captions(page->lvFiles), QStringList({"een.zip"}));

  // A click on a folder in the tree is a change like any other.
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(dir.path())));
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), dir.path());
  ShowActive(page.get());
  QCoreApplication::processEvents();
  auto* proxy = qobject_cast<QSortFilterProxyModel*>(page->tvFolders->model());
  auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  // The source model finds the path, but the view only understands proxy indexes, so the index is
  // mapped before it is used to expand, scroll or click.
  const QModelIndex bIndex = proxy->mapFromSource(model->index(QString::fromStdString(b)));
  ASSERT_TRUE(bIndex.isValid());
  // A row has a rectangle to click on only when its parent is expanded, and the click reaches it
  // only when it is scrolled into the viewport. Both steps must come before visualRect is asked
  // for.
  page->tvFolders->expand(bIndex.parent());
  page->tvFolders->scrollTo(bIndex);
  QTest::mouseClick(page->tvFolders->viewport(), Qt::LeftButton, {},
                    page->tvFolders->visualRect(bIndex).center());
  EXPECT_EQ(page->CurrentFolder(), QString::fromStdString(b));
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), b);
  QStringList names = Captions(page->lvFiles);
  names.sort();
  EXPECT_EQ(names, QStringList({"drie.zip", "twee.zip"}));
}

TEST_F(BackupFilePageTest, LeavingStoresTheChoiceAndEnteringRestoresIt) {
  const std::string folder = dir / "backups";
  MakeFile(folder + "/Eerste.zip", 1);
  MakeFile(folder + "/Tweede.zip", 1);
  MakeFile(folder + "/Derde.zip", 1);
  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  ShowActive(page.get());
  page->EnterPage();
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(folder)));
  // The list's order is not fixed here, so the row is looked up by name. A missing file gives -1,
  // which the next check catches before the row is used for a click.
  const int row = static_cast<int>(Captions(page->lvFiles).indexOf("Tweede.zip"));
  ASSERT_GE(row, 0);
  QTest::mouseClick(page->lvFiles->viewport(), Qt::LeftButton, {}, RowCenter(page->lvFiles, row));
  QTest::keyClicks(page->edtPassword, "geheim");
  // Six typed characters show as six '#' signs, while the real text goes to the store when the
  // page is left.
  EXPECT_EQ(page->edtPassword->displayText(), "######");

  page->LeavePage();
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), folder);
  EXPECT_EQ(globals.GetStringItem("RestoreOriginFile"), "Tweede.zip");
  EXPECT_EQ(globals.GetStringItem("RestoreFilePassword"), "geheim");

  page->EnterPage();
  EXPECT_EQ(page->CurrentFolder(), QString::fromStdString(folder));
  ASSERT_EQ(page->lvFiles->selectedItems().size(), 1);
  EXPECT_EQ(page->lvFiles->selectedItems()[0]->text(0), "Tweede.zip");

  // A page that finds the choice in the store moves its tree there and matches the file name
  // ignoring letter case.
  globals.SetStringItem("RestoreOriginFile", "tWEEDE.ZIP");
  // A fresh page has no tree position or selection of its own, so whatever it shows after
  // EnterPage must have come from the store.
  auto other = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  other->EnterPage();
  EXPECT_EQ(other->CurrentFolder(), QString::fromStdString(folder));
  ASSERT_EQ(other->lvFiles->selectedItems().size(), 1);
  EXPECT_EQ(other->lvFiles->selectedItems()[0]->text(0), "Tweede.zip");
  EXPECT_TRUE(other->CanNext());
}

// The tree reads folders in the background and sorts them in afterwards; the folder the page
// opens at must still be in view once that has settled, not pushed below by its siblings.
TEST_F(BackupFilePageTest, TheFolderEnteredAtStaysInView) {
  const std::string parent = dir / "veel";
  // Makes "a10" to "a49", 40 siblings that sort before "zz". Once the folder has been read and
  // sorted, "zz" is therefore at row 40, counted from zero, far enough down to be pushed out of
  // view.
  for (int i = 0; i < 40; ++i) fs::create_directories(parent + "/a" + std::to_string(10 + i));
  const std::string origin = parent + "/zz";
  MakeFile(origin + "/backup.zip", 1);
  globals.SetStringItem("RestoreOrigin", origin);

  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  ShowActive(page.get());
  page->EnterPage();
  ASSERT_EQ(page->CurrentFolder(), QString::fromStdString(origin));
  // Waits until the siblings have been sorted in. Checked any earlier, the folder could be in view
  // simply because the others were not there yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->tvFolders->currentIndex().row() == 40; }, 30000));
  auto inView = [&] {
    const QRect item = page->tvFolders->visualRect(page->tvFolders->currentIndex());
    return page->tvFolders->viewport()->rect().contains(item.center());
  };
  EXPECT_TRUE(QTest::qWaitFor(inView, 30000));
  EXPECT_EQ(Captions(page->lvFiles), QStringList({"backup.zip"}));

  // Once the user scrolls the tree himself, it stays where he put it.
  page->tvFolders->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  fs::create_directories(parent + "/a00");
  fs::create_directories(parent + "/a01");
  // The two new folders sort ahead of "zz" and move it from row 40 to 42. Waiting for that row
  // proves the tree has taken them in, so the scroll position checked next is the one after the
  // change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->tvFolders->currentIndex().row() == 42; }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->tvFolders->verticalScrollBar()->value(), 0);
}

TEST_F(BackupFilePageTest, LeavingWithoutARowDoesNotFailAndClearsTheFile) {
  const std::string with = dir / "met", without = dir / "zonder";
  MakeFile(with + "/backup.zip", 1);
  fs::create_directories(without);
  auto page = MakePage<TfrmWizardRestoreSelectSourceBackup>();
  ShowActive(page.get());
  page->EnterPage();
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(with)));
  page->LeavePage();
  // Makes sure a file name is in the store first; otherwise the empty value found later could just
  // mean that nothing had ever been written.
  ASSERT_EQ(globals.GetStringItem("RestoreOriginFile"), "backup.zip");

  page->EnterPage();
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(without)));
  EXPECT_EQ(page->lvFiles->topLevelItemCount(), 0);
  EXPECT_FALSE(page->CanNext());
  // With no row below the mouse the double click must not move the wizard on, since the page has
  // no file to hand over.
  QTest::mouseDClick(page->lvFiles->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(host.executeNextCalls, 0);

  page->LeavePage();
  EXPECT_EQ(globals.GetStringItem("RestoreOrigin"), without);
  EXPECT_EQ(globals.GetStringItem("RestoreOriginFile"), "");
  EXPECT_EQ(globals.GetStringItem("RestoreFilePassword"), "");

  // Back to the folder with a file: double click on its row moves on.
  page->EnterPage();
  ASSERT_TRUE(page->MoveTreeTo(QString::fromStdString(with)));
  QTest::mouseDClick(page->lvFiles->viewport(), Qt::LeftButton, {}, RowCenter(page->lvFiles, 0));
  EXPECT_EQ(host.executeNextCalls, 1);
  EXPECT_EQ(host.movedNext, 1);
  EXPECT_EQ(globals.GetStringItem("RestoreOriginFile"), "backup.zip");
}

// ---- Restore run page ------------------------------------------------------------------------

const char kOriginQuestion[] =
    "Deze backup komt oorspronkelijk niet van deze computer!\r\n\r\n"
    "Doorgaan met herstellen van de gegevens?";

class RunPageTest : public PageTest {
 protected:
  // Fills the store as the target page and the backup file page would leave it, so the run page
  // can be tested alone. The old database text is the marker by which Untouched recognises an
  // installation that was not changed.
  RunPageTest() {
    target = drak::test::MakeDataFolder(dir / "doel/Data");
    drak::test::WriteFile(target + "Database/HypDatabase.mdb", "oude inhoud");
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("RestoreOrigin", dir / "backups");
    globals.SetStringItem("RestoreOriginFile", "backup.zip");
    globals.SetStringItem("RestoreFilePassword", "geheim");
  }

  // An archive as another tool writes it: Info-ZIP with traditional encryption, the password
  // being the configured prefix and the user's part.
  void MakeArchive(const std::string& computerName, const std::string& userPassword = "geheim") {
    const std::string src = dir / "bron";
    // The computer name in this file is what the run compares with the local one to decide whether
    // the origin question is needed.
    drak::test::WriteFile(src + "/DRAK.ini", "[Main]\r\nComputerNaam=" + computerName + "\r\n");
    drak::test::WriteFile(src + "/Database/HypDatabase.mdb", "nieuwe database");
    drak::test::WriteFile(src + "/Uitvoer/Klant/brief.pdf", "brief");
    fs::create_directories(dir / "backups");
    const std::string zip = dir / "backups/backup.zip";
    const std::string password = AppConfig().passwordPrefix + userPassword;
    // The cd keeps the names in the archive relative to the source folder. -D leaves out folder
    // entries, so what is counted below are files only, and -P passes the password without a
    // prompt that would block the test.
    ASSERT_EQ(drak::test::RunCommand("cd " + ShellQuote(src) + " && zip -q -r -D -e -P " +
                                     ShellQuote(password) + " " + ShellQuote(zip) +
                                     " DRAK.ini Database Uitvoer"),
              0);
    std::string listing;
    // unzip -Z1 prints one entry name per line, so counting line ends gives the number of entries:
    // three for this archive. The progress checks build on that number.
    ASSERT_EQ(drak::test::RunCommand("unzip -Z1 " + ShellQuote(zip), &listing), 0);
    entryCount = static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
  }

  // The function code is stored before the page is made and entered, so the page finds it whenever
  // it looks. The tests use 2 for a restore and 3 for a migration.
  std::unique_ptr<TfrmWizardRestoreProcess> MakeRunPage(int functionCode) {
    globals.SetIntegerItem("Functie", functionCode);
    auto page = MakePage<TfrmWizardRestoreProcess>();
    ShowActive(page.get());
    page->EnterPage();
    return page;
  }

  // Empty parts are dropped, so a line end after the last message does not turn into an empty last
  // line, and last() is the newest message.
  QStringList LogLines(TfrmWizardRestoreProcess* page) const {
    return page->memLog->toPlainText().split('\n', Qt::SkipEmptyParts);
  }

  // Restored and Untouched are not opposites: with a new database but no "Uitvoer" folder both are
  // false, so a run that stops halfway passes neither check. The archive's "Uitvoer" is expected
  // below "Rapport" in the target.
  bool Restored() const {
    return drak::test::ReadFile(target + "Database/HypDatabase.mdb") == "nieuwe database" &&
           fs::exists(target + "Rapport/Uitvoer/Klant/brief.pdf");
  }
  bool Untouched() const {
    return drak::test::ReadFile(target + "Database/HypDatabase.mdb") == "oude inhoud" &&
           !fs::exists(target + "Rapport/Uitvoer");
  }

  // Ends in '/', so relative names are appended to it directly.
  std::string target;
  int entryCount = 0;
};

// One run and its expected course. answerYes has an effect only when the question is asked; where
// it is not, the false there also shows that no refusal slipped in.
struct OriginCase {
  const char* name;
  int functionCode;
  bool sameComputer;
  bool answerYes;
  bool asked;
  bool restored;
};

class OriginQuestionTest : public RunPageTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginQuestionTest, QuestionIsAskedForARestoreFromAnotherComputerOnly) {
  const OriginCase& c = GetParam();
  // Adding a suffix to the local name gives a name that differs from it on whatever machine the
  // test runs.
  MakeArchive(c.sameComputer ? GetLocalComputerName() : GetLocalComputerName() + "-elders");
  // A snapshot taken inside the callback. The click returns only after the run has ended and the
  // page is idle again, so the state during the run can be recorded at no other point.
  struct Asked {
    QString text, caption;
    TMsgIcon icon;
    bool busy, buttonEnabled, canPrevious, canNext, canClose;
    TCursor cursor;
  };
  std::vector<Asked> asked;
  auto page = MakeRunPage(c.functionCode);
  DialogSeam seam;
  seam.askYesNo = [&](const QString& text, const QString& caption, TMsgIcon icon) {
    asked.push_back({text, caption, icon, page->Busy(), page->btnStartBackup->isEnabled(),
                     page->CanPrevious(), page->CanNext(), page->CanClose(), cursor});
    return c.answerYes;
  };
  SetDialogSeam(seam);

  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);

  // Asserted before asked[0] is read, so a question that never came fails the test here and does
  // not index an empty vector.
  ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(asked[0].text, kOriginQuestion);
    EXPECT_EQ(asked[0].caption, "Bevestig");
    EXPECT_EQ(asked[0].icon, TMsgIcon::Warning);
    // While the run is under way the page refuses to be left and the button is off.
    EXPECT_TRUE(asked[0].busy);
    EXPECT_FALSE(asked[0].buttonEnabled);
    EXPECT_FALSE(asked[0].canPrevious);
    EXPECT_FALSE(asked[0].canNext);
    EXPECT_FALSE(asked[0].canClose);
    EXPECT_EQ(asked[0].cursor, TCursor::Hourglass);
  }
  const QStringList lines = LogLines(page.get());
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.first().endsWith("  Starten gegevensherstel..."))
      << lines.first().toStdString();
  if (c.restored) {
    EXPECT_TRUE(Restored());
    EXPECT_TRUE(lines.last().endsWith("  Herstel voltooid!")) << lines.last().toStdString();
    EXPECT_TRUE(page->CanNext());
    EXPECT_EQ(host.progressMin, 0);
    // The bar counts 100 steps per archive entry, so the three entries give a range of 0 to 300,
    // and a completed run ends exactly at the maximum.
    EXPECT_EQ(host.progressMax, 100.0 * entryCount);
    EXPECT_EQ(host.progressPosition, 100.0 * entryCount);
  } else {
    // Answering No ends the run through the same error path as a failure, with an EAbort line in
    // the log. The question comes before anything is written, so the target still has its old
    // content.
    EXPECT_TRUE(Untouched());
    EXPECT_TRUE(lines.last().endsWith("  FOUT: [EAbort] Operation aborted"))
        << lines.last().toStdString();
    EXPECT_FALSE(page->CanNext());
  }
  // These hold for both outcomes: success and abort alike must give back the cursor, the button
  // and the ways out of the page.
  EXPECT_FALSE(page->Busy());
  EXPECT_TRUE(page->btnStartBackup->isEnabled());
  EXPECT_EQ(cursor, TCursor::Default);
  EXPECT_TRUE(page->CanPrevious());
  EXPECT_TRUE(page->CanClose());
}

// Both conditions are needed for the question: a restore (2) and an archive from another computer.
// The same computer, or a migration (3) from another one, goes ahead without asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginQuestionTest,
    ::testing::Values(OriginCase{"RestoreOtherComputerYes", 2, false, true, true, true},
                      OriginCase{"RestoreOtherComputerNo", 2, false, false, true, false},
                      OriginCase{"RestoreSameComputer", 2, true, false, false, true},
                      OriginCase{"MigrateOtherComputer", 3, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunPageTest, NextOnlyAfterASuccessfulRunOnThisVisitAndTheLogIsKept) {
  // The archive is encrypted with "anders" as the user's part while the store still holds
  // "geheim", so the first run fails on the password.
  MakeArchive(GetLocalComputerName(), "anders");
  auto page = MakeRunPage(3);
  EXPECT_FALSE(page->CanNext());

  // Wrong password: one error line, nothing changed, the button usable again.
  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);
  QStringList lines = LogLines(page.get());
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines.last().contains("  FOUT: [")) << lines.last().toStdString();
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(page->CanNext());
  EXPECT_TRUE(page->btnStartBackup->isEnabled());
  EXPECT_EQ(cursor, TCursor::Default);

  // The user goes back, types the right password, and runs again: the log keeps growing.
  globals.SetStringItem("RestoreFilePassword", "anders");
  const int before = static_cast<int>(lines.size());
  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);
  lines = LogLines(page.get());
  EXPECT_GT(lines.size(), before);
  EXPECT_TRUE(lines.last().endsWith("  Herstel voltooid!")) << lines.last().toStdString();
  EXPECT_TRUE(Restored());
  EXPECT_TRUE(page->CanNext());
  // characterCount includes the closing paragraph separator, so the last position the caret can
  // have is one less. The caret at the end keeps the newest line on view.
  EXPECT_EQ(page->memLog->textCursor().position(), page->memLog->document()->characterCount() - 1);
  const std::string point = globals.GetStringItem("RestorePointFolder");
  ASSERT_FALSE(point.empty()) << "the database was replaced, so it was kept";
  ASSERT_TRUE(fs::is_directory(point));

  // A later failure keeps the success of this visit, and the restore point it made, for the
  // end page; entering the page again forgets the success.
  globals.SetStringItem("RestoreOriginFile", "weg.zip");
  // The file does not exist, so this run fails before it could make a restore point of its own;
  // the one from the successful run has to stay in the store.
  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);
  EXPECT_TRUE(LogLines(page.get()).last().contains("  FOUT: ["));
  EXPECT_TRUE(page->CanNext());
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), point);
  page->LeavePage();
  page->EnterPage();
  EXPECT_FALSE(page->CanNext());
  // Entering again resets the permission to go on but not the log, so earlier runs can still be
  // read.
  EXPECT_TRUE(page->memLog->toPlainText().contains("Herstel voltooid!"));
}

// The end page after a restore that kept files offers the undo, asks first, and then puts the
// installation back as it was before the restore.
TEST_F(RunPageTest, EndPageUndoesTheRestoreAfterAskingFirst) {
  MakeArchive(GetLocalComputerName());
  auto run = MakeRunPage(2);
  QTest::mouseClick(run->btnStartBackup, Qt::LeftButton);
  ASSERT_TRUE(LogLines(run.get()).last().endsWith("  Herstel voltooid!"));
  ASSERT_TRUE(Restored());

  // The end page shares nothing with the run page but the store; the restore point folder it finds
  // there is what makes it offer the undo.
  auto end = MakePage<TfrmWizardEinde>();
  ShowActive(end.get());
  end->EnterPage();
  ASSERT_TRUE(end->btnUndo->isVisible());
  EXPECT_EQ(end->btnUndo->text(), "Herstel ongedaan maken");

  std::vector<QString> asked;
  // Read by reference in the callback, so one seam serves for the refusal first and the consent
  // afterwards.
  bool answer = false;
  DialogSeam seam;
  seam.askYesNo = [&](const QString& text, const QString& caption, TMsgIcon) {
    asked.push_back(caption + ": " + text);
    return answer;
  };
  SetDialogSeam(seam);
  QTest::mouseClick(end->btnUndo, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].startsWith("Bevestig: Wilt u het terugzetten van de backup ongedaan maken?"))
      << asked[0].toStdString();
  EXPECT_TRUE(Restored()) << "No changes nothing";
  EXPECT_TRUE(end->btnUndo->isVisible());

  answer = true;
  QTest::mouseClick(end->btnUndo, Qt::LeftButton);
  // Undoing has two sides: the replaced database gets its old content back, and the file that the
  // restore added is removed.
  EXPECT_EQ(drak::test::ReadFile(target + "Database/HypDatabase.mdb"), "oude inhoud");
  EXPECT_FALSE(fs::exists(target + "Rapport/Uitvoer/Klant/brief.pdf"));
  EXPECT_FALSE(end->btnUndo->isVisible());
  EXPECT_FALSE(end->cxMemo1->toPlainText().contains("FOUT"))
      << end->cxMemo1->toPlainText().toStdString();
  // The undo clears the stored folder, and that is why entering the page again no longer shows the
  // button.
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), "");
  end->EnterPage();
  EXPECT_FALSE(end->btnUndo->isVisible()) << "the point that was undone is not offered again";
}

// A long line scrolls the memo sideways to its caret; the next lines' time stamps must still be
// in view, and the caret stays at the end so the newest line is shown.
TEST_F(RunPageTest, TheLogKeepsTheStartOfEveryLineInView) {
  auto page = MakeRunPage(2);
  // Writes to the page's memo through a sink of its own, so the long line can be tested without an
  // actual run.
  TPageRunSink sink(host, page->memLog);
  sink.LogLine("21-12-2026 10:00:00  Herstellen " + std::string(400, 'x') + ".mdb");
  QCoreApplication::processEvents();
  QScrollBar* sideways = page->memLog->horizontalScrollBar();
  // Without something to scroll, a scroll value of 0 would prove nothing, so this condition is
  // checked first.
  ASSERT_GT(sideways->maximum(), 0) << "the line is wider than the memo";
  EXPECT_EQ(sideways->value(), 0);
  sink.LogLine("21-12-2026 10:00:01  Herstel voltooid!");
  QCoreApplication::processEvents();
  EXPECT_EQ(sideways->value(), 0);
  EXPECT_EQ(page->memLog->textCursor().position(), page->memLog->document()->characterCount() - 1);
}

// A run that fails while the bar is on show leaves no bar behind, and the next run shows it
// again.
TEST_F(RunPageTest, BarOfARunThatFailsHalfwayIsHidden) {
  MakeArchive(GetLocalComputerName());
  // One byte of the database's data, past its local header and the 12-byte encryption header.
  const std::string zip = dir / "backups/backup.zip";
  const std::string good = drak::test::ReadFile(zip);
  const std::string name = "Database/HypDatabase.mdb";
  std::size_t header = std::string::npos;
  // Goes from one ZIP local header signature to the next. The file name starts 30 bytes into such
  // a header, so comparing there finds the entry of the database.
  for (std::size_t p = good.find("PK\3\4"); p != std::string::npos; p = good.find("PK\3\4", p + 4))
    if (good.compare(p + 30, name.size(), name) == 0) header = p;
  ASSERT_NE(header, std::string::npos);
  // ZIP stores its numbers with the low byte first. The casts to unsigned char keep bytes of 0x80
  // and up from being sign-extended and spoiling the sum.
  const auto u16 = [&](std::size_t p) {
    return static_cast<std::size_t>(static_cast<unsigned char>(good[p])) |
           static_cast<std::size_t>(static_cast<unsigned char>(good[p + 1])) << 8;
  };
  std::string bad = good;
  // The data follows the 30 fixed bytes, the name (length at offset 26), the extra field (length
  // at offset 28) and 12 bytes of encryption header. The name has 24 characters, so this is header
  // + 66 plus the extra field. XOR with a non-zero value is certain to change the byte.
  bad[header + 30 + u16(header + 26) + u16(header + 28) + 12] ^= 0x55;
  drak::test::WriteFile(zip, bad);
  auto page = MakeRunPage(2);

  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);
  EXPECT_TRUE(LogLines(page.get()).last().contains("  FOUT: ["))
      << LogLines(page.get()).last().toStdString();
  // One show proves that the run got far enough to put up the bar before it failed; without it,
  // the hidden bar below would say nothing.
  EXPECT_EQ(host.progressShows, 1);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_EQ(drak::test::ReadFile(target + "Database/HypDatabase.mdb"), "oude inhoud");

  drak::test::WriteFile(zip, good);
  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);
  EXPECT_TRUE(LogLines(page.get()).last().endsWith("  Herstel voltooid!"));
  EXPECT_EQ(host.progressShows, 2);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_EQ(host.progressMax, 100.0 * entryCount);
}

TEST_F(RunPageTest, RealQuestionBoxHasTheTextWarningIconAndNoAsDefault) {
  MakeArchive(GetLocalComputerName() + "-elders");
  auto page = MakeRunPage(2);
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool noIsDefault = false, hasYes = false;
  // The click below blocks in the modal box's own event loop, so the test cannot go on to press a
  // button. A timer still fires inside that loop and can examine and close the box from there.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The first ticks may come before the box is open; the timer then simply tries again 10 ms
    // later.
    if (!box) return;
    poll.stop();
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    hasYes = box->button(QMessageBox::Yes) != nullptr;
    noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    EXPECT_EQ(box->parentWidget(), nullptr);
    // Pressing No closes the box and lets the blocked click return, so it must come after
    // everything has been read from the box.
    box->button(QMessageBox::No)->click();
  });
  poll.start(10);

  QTest::mouseClick(page->btnStartBackup, Qt::LeftButton);

  EXPECT_EQ(text, kOriginQuestion);
  EXPECT_EQ(title, "Bevestig");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(hasYes);
  EXPECT_TRUE(noIsDefault);
  EXPECT_TRUE(LogLines(page.get()).last().endsWith("  FOUT: [EAbort] Operation aborted"));
  EXPECT_TRUE(Untouched());
}

// ---- Through the wizard window ---------------------------------------------------------------

class WizardRestoreTest : public RunPageTest {
 protected:
  WizardRestoreTest() : prefix(dir / "wine"), odbcConfig(dir / "odbc", {}) {}

  // "Volgende" as the user presses it: the button follows the page's answers.
  static void PressNext(TfrmMain& main) {
    // The buttons are brought up to date by hand, so their state reflects the page's answers now
    // and not at some later idle moment.
    main.ActionListUpdate();
    ASSERT_TRUE(main.btnVolgende->isEnabled()) << main.CurrentPage()->Caption().toStdString();
    QTest::mouseClick(main.btnVolgende, Qt::LeftButton);
    // Lets work queued by the newly entered page run, such as the search for installations, before
    // the test looks at that page.
    QCoreApplication::processEvents();
  }
  static void PressPrevious(TfrmMain& main) {
    main.ActionListUpdate();
    ASSERT_TRUE(main.btnVorige->isEnabled()) << main.CurrentPage()->Caption().toStdString();
    QTest::mouseClick(main.btnVorige, Qt::LeftButton);
    QCoreApplication::processEvents();
  }

  drak::test::WinePrefixFixture prefix;
  drak::test::OdbcFixture odbcConfig;
};

TEST_F(WizardRestoreTest, RestoreFromStartToEndThroughTheWindow) {
  const std::string installation = prefix.AddInstallation("Kantoor");
  MakeArchive(GetLocalComputerName() + "-elders");
  TfrmMain main;
  int questions = 0;
  bool buttonsOffDuringRun = false, closeRefusedDuringRun = false;
  DialogSeam seam;
  // The window asks its own question when it is closed, and that is answered Yes. If the window
  // still stays open during the run, it is the run that refuses the close and not this answer.
  seam.askYesNo = [&](const QString& text, const QString&, TMsgIcon) {
    if (text != kOriginQuestion) return true;  // "Wilt u ... afsluiten?": Yes
    ++questions;
    // Halfway through the run: the window offers no way out, and closing it is refused.
    main.ActionListUpdate();
    buttonsOffDuringRun = !main.btnVorige->isEnabled() && !main.btnVolgende->isEnabled() &&
                          !main.btnSluiten->isEnabled();
    // Called from inside the run, while it waits for the answer. A window that is still visible
    // afterwards has refused to close.
    main.close();
    closeRefusedDuringRun = main.isVisible();
    return true;
  };
  SetDialogSeam(seam);

  main.show();
  QApplication::setActiveWindow(&main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

  PressNext(main);  // welcome -> choice
  auto* choice = dynamic_cast<TfrmWizardFunctieKeuze*>(main.CurrentPage());
  ASSERT_NE(choice, nullptr);
  QTest::mouseClick(choice->rbRestore, Qt::LeftButton);
  PressNext(main);  // restore start page
  PressNext(main);

  auto* target = dynamic_cast<TfrmWizardRestoreTargetInstallation*>(main.CurrentPage());
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(main.CurrentPage()->Caption(), "Installatie selecteren");
  QCoreApplication::processEvents();  // the queued search
  ASSERT_EQ(target->Picker->lvInstalls->topLevelItemCount(), 1);
  main.ActionListUpdate();
  EXPECT_FALSE(main.btnVolgende->isEnabled());
  QTest::mouseClick(target->Picker->lvInstalls->viewport(), Qt::LeftButton, {},
                    RowCenter(target->Picker->lvInstalls, 0));
  PressNext(main);
  // The window has its own store, separate from the fixture's globals, so the values preset by
  // RunPageTest play no part here; what the pages find was entered through the window.
  EXPECT_EQ(main.Globals().GetStringItem("TargetFolder"), installation);

  auto* file = dynamic_cast<TfrmWizardRestoreSelectSourceBackup*>(main.CurrentPage());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->MoveTreeTo(QString::fromStdString(dir / "backups")));
  ASSERT_EQ(Captions(file->lvFiles), QStringList({"backup.zip"}));
  QTest::keyClicks(file->edtPassword, "geheim");
  PressNext(main);

  auto* run = dynamic_cast<TfrmWizardRestoreProcess*>(main.CurrentPage());
  ASSERT_NE(run, nullptr);
  main.ActionListUpdate();
  EXPECT_FALSE(main.btnVolgende->isEnabled());
  QTest::mouseClick(run->btnStartBackup, Qt::LeftButton);
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(buttonsOffDuringRun);
  EXPECT_TRUE(closeRefusedDuringRun);
  EXPECT_TRUE(LogLines(run).last().endsWith("  Herstel voltooid!"));
  EXPECT_EQ(drak::test::ReadFile(installation + "Database/HypDatabase.mdb"), "nieuwe database");
  EXPECT_TRUE(fs::exists(installation + "Rapport/Uitvoer/Klant/brief.pdf"));

  // Back to the file page and forward again: the same file is chosen, and the run page wants
  // a new run before it lets the user on.
  PressPrevious(main);
  // The same page object comes back, so the folder and the selected row are kept by the page, and
  // the password needs no retyping for the second run.
  ASSERT_EQ(main.CurrentPage(), file);
  EXPECT_EQ(file->CurrentFolder(), QString::fromStdString(dir / "backups"));
  ASSERT_EQ(file->lvFiles->selectedItems().size(), 1);
  PressNext(main);
  ASSERT_EQ(main.CurrentPage(), run);
  main.ActionListUpdate();
  EXPECT_FALSE(main.btnVolgende->isEnabled());
  // PressNext asserts that its button is enabled, so this second run has to succeed for the test
  // to reach the end page.
  QTest::mouseClick(run->btnStartBackup, Qt::LeftButton);
  PressNext(main);
  EXPECT_EQ(main.CurrentPage()->Caption(), "Klaar!");
}

}  // namespace
