// The installation choice as both installation pages have it: the two options, the folder
// check on change, on entry, while on show and on leaving forward, and the search posted on
// entering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTest>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "WizardEnv.h"
#include "core/Errors.h"
#include "core/Globals.h"
#include "core/install/DataFolder.h"
#include "support/Fixtures.h"
#include "support/ui/FakeWizardHost.h"
#include "ui/wizard/InstallList.h"
#include "ui/wizard/InstallPicker.h"
#include "ui/wizard/backup/SelectSource.h"
#include "ui/wizard/restore/TargetInstallation.h"

namespace drak::ui {
namespace {

namespace fs = std::filesystem;

// One page under test together with the picker inside it. The page is held by the unique_ptr,
// while picker is a plain pointer and is usable only as long as page lives.
struct TPickerPage {
  std::unique_ptr<TfrmWizardBase> page;
  TInstallPicker* picker;
};

// Both pages that contain a picker, so that one test body can run the same checks on each. make
// builds a new page at every call, and name serves as trace text and as part of the folder names
// on disk.
const struct {
  const char* name;
  std::function<TPickerPage(IWizardHost&)> make;
} kPages[] = {
    {"backup source",
     [](IWizardHost& host) {
       auto page = std::make_unique<TfrmWizardBackupSelectSource>(host);
       // The picker is read before the page is moved into the result. Moving the unique_ptr leaves
       // the page object where it is, so the pointer stays good.
       TInstallPicker* picker = page->Picker;
       return TPickerPage{std::move(page), picker};
     }},
    {"restore target",
     [](IWizardHost& host) {
       auto page = std::make_unique<TfrmWizardRestoreTargetInstallation>(host);
       TInstallPicker* picker = page->Picker;
       return TPickerPage{std::move(page), picker};
     }},
};

// Delivers a focus-in event straight to the widget. sendEvent returns after the event has been
// handled, so the effect can be checked on the next line, and the page needs neither to be shown
// nor to be in an active window.
void Enter(QWidget* w) {
  QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(w, &event);
}

class InstallPickerTest : public ::testing::Test {
 protected:
  test::PrivateEnvironment env;
  test::AnsweredDialogs dialogs;
  test::TFakeWizardHost host;
  // Shared by both pages of a loop, so the second page starts with whatever the first one stored.
  TGlobals globals;
};

TEST_F(InstallPickerTest, TheTwoOptionsUncheckEachOther) {
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    TPickerPage p = kind.make(host);
    TInstallPicker& picker = *p.picker;
    EXPECT_FALSE(picker.rbAuto->isChecked());
    EXPECT_FALSE(picker.rbManual->isChecked());

    // Entering the folder box chooses the manual option, and entering the list chooses the
    // automatic one. Neither option has been clicked yet at this point.
    Enter(picker.edtInstallRoot);
    EXPECT_TRUE(picker.rbManual->isChecked());
    EXPECT_FALSE(picker.rbAuto->isChecked());
    Enter(picker.lvInstalls);
    EXPECT_TRUE(picker.rbAuto->isChecked());
    EXPECT_FALSE(picker.rbManual->isChecked());
    picker.rbManual->click();
    EXPECT_FALSE(picker.rbAuto->isChecked()) << "checking an option by hand unchecks the other";
  }
}

TEST_F(InstallPickerTest, ATypedFolderIsCheckedWhenItChangesOnEntryAndWhileOnShow) {
  const QString invalid = QString::fromUtf8(kInvalidDataFolderMessage);
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    TPickerPage p = kind.make(host);
    TfrmWizardBase& page = *p.page;
    TInstallPicker& picker = *p.picker;
    page.Globals = &globals;
    // The page's name is part of the path, so the two pages work on different folders, such as
    // ".../backup source/Data" and ".../restore target/Data".
    const std::string folder = env.Dir().path() + "/" + kind.name + "/Data";

    page.EnterPage();
    EXPECT_TRUE(picker.lblValidate->text().isEmpty()) << "an untouched box shows no message";
    Enter(picker.edtInstallRoot);
    // The folder does not exist yet, so the check that runs on this change has to refuse it and
    // show the message.
    picker.edtInstallRoot->setText(QString::fromStdString(folder));
    EXPECT_FALSE(page.CanNext());
    EXPECT_EQ(picker.lblValidate->text(), invalid);

    // The folder appears on disk after it was typed: "Volgende" follows within a second.
    test::MakeDataFolder(folder);
    // The text is not touched again, so only a check that the page repeats by itself can change
    // the answer. qWaitFor keeps the event loop running while it waits, for at most 1000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.CanNext(); }, 1000));
    EXPECT_TRUE(picker.lblValidate->text().isEmpty());

    // And the other way round: it goes away.
    fs::remove_all(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.CanNext(); }, 1000));
    EXPECT_EQ(picker.lblValidate->text(), invalid);

    // Entering checks at once.
    host.backward = true;
    page.LeavePage();
    host.backward = false;
    test::MakeDataFolder(folder);
    page.EnterPage();
    // No event loop has run since EnterPage, so this answer must come from a check made inside
    // EnterPage and not from the repeated one.
    EXPECT_TRUE(page.CanNext()) << "entering the page checks the folder again";
    page.LeavePage();
    // Removed after the page has been left, because the forward move above still needs the folder.
    fs::remove_all(folder);
  }
}

// Between the last check and the press on "Volgende" the folder can go: leaving forward checks
// it once more, keeps the page and writes nothing; going back is never held up.
TEST_F(InstallPickerTest, LeavingForwardChecksTheTypedFolderAgain) {
  // The key under which each page stores its folder. The rows stand in the same order as kPages,
  // and the ASSERT_STREQ in the loop stops the test if the two tables drift apart.
  const struct {
    const char* page;
    const char* key;
  } keys[] = {{"backup source", "SourceFolder"}, {"restore target", "TargetFolder"}};
  for (std::size_t k = 0; k < std::size(kPages); ++k) {
    const auto& kind = kPages[k];
    SCOPED_TRACE(kind.name);
    ASSERT_STREQ(keys[k].page, kind.name);
    TPickerPage p = kind.make(host);
    TfrmWizardBase& page = *p.page;
    TInstallPicker& picker = *p.picker;
    page.Globals = &globals;
    // The " weg" in the name is what the last check of this test looks for in the stored value.
    const std::string folder = env.Dir().path() + "/" + kind.name + " weg/Data";
    test::MakeDataFolder(folder);
    // A value the page did not write: if it is still there after the refused move, nothing was
    // stored.
    globals.SetStringItem(keys[k].key, "/eerder/gekozen/");

    page.EnterPage();
    Enter(picker.edtInstallRoot);
    picker.edtInstallRoot->setText(QString::fromStdString(folder));
    ASSERT_TRUE(page.CanNext());
    fs::remove_all(folder);
    // Without a turn of the event loop the page still holds its old answer. This is the stale
    // state in which LeavePage has to look at the disk itself.
    ASSERT_TRUE(page.CanNext()) << "no check has run since the folder went";

    host.backward = false;
    // The refusal travels as EAbort, which the main window takes as a reason to stay without
    // showing a message.
    EXPECT_THROW(page.LeavePage(), EAbort);
    EXPECT_EQ(globals.GetStringItem(keys[k].key), "/eerder/gekozen/")
        << "a refused move writes nothing";
    EXPECT_EQ(picker.lblValidate->text(), QString::fromUtf8(kInvalidDataFolderMessage));
    EXPECT_FALSE(page.CanNext());

    host.backward = true;
    // The folder is still missing, so this shows that a backward move does not depend on it.
    EXPECT_NO_THROW(page.LeavePage());
    host.backward = false;

    // Present again: leaving forward writes the folder.
    test::MakeDataFolder(folder);
    // The option and the typed text are still in place from the first visit, so entering again is
    // enough to make the page valid.
    page.EnterPage();
    ASSERT_TRUE(page.CanNext());
    EXPECT_NO_THROW(page.LeavePage());
    EXPECT_NE(globals.GetStringItem(keys[k].key), "/eerder/gekozen/");
    EXPECT_NE(globals.GetStringItem(keys[k].key).find("weg"), std::string::npos);
  }
}

// EnterPage posts the search instead of running it, so it starts when events are next processed.
// The test controls that moment with processEvents and reads from the host's popups whether a
// search ran.
TEST_F(InstallPickerTest, ASearchPostedOnEntryIsDroppedWhenThePageIsLeftBeforeItRuns) {
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    // The host is shared by both pages, and the count below must cover this page alone.
    host.popups.clear();
    TPickerPage p = kind.make(host);
    TfrmWizardBase& page = *p.page;
    page.Globals = &globals;

    page.EnterPage();
    page.LeavePage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.popups.empty()) << "no search while another page is on show";

    // Entered twice and left once before any event runs: the search of the first visit must be
    // dropped, so that one popup appears and not two.
    page.EnterPage();
    page.LeavePage();
    page.EnterPage();
    QCoreApplication::processEvents();
    ASSERT_EQ(host.popups.size(), 1u) << "one posted search, run once the page is on show";
    EXPECT_EQ(host.popups[0].second, "Momentje...");
  }
}

// Two installations below one long Wine prefix must stay apart in the folder column: the
// middle goes, the start and the last two names stay.
TEST(InstallListElideTest, FolderPathsLoseTheirMiddleAndKeepTheirOwnNames) {
  const QFontMetrics metrics(QApplication::font());
  const QString prefix = QStringLiteral(
      "/home/adviseur/.local/share/wineprefixes/quarn-kantoor/"
      "drive_c/ProgramData/Quarn/");
  const struct {
    QString path;
    QString keeps;  // the end the shortened text must show
  } cases[] = {
      {prefix + "Kantoor/Data/", "/Kantoor/Data/"},
      {prefix + "Thuis/Data/", "/Thuis/Data/"},
      {QStringLiteral("C:\\ProgramData\\Quarn\\Een heel lange naam van een vestiging "
                      "aan de Hoofdstraat\\Vestiging Zwolle\\Data\\"),
       QStringLiteral("\\Vestiging Zwolle\\Data\\")},
  };
  // Half the width of the prefix, measured in the font in use, so the test does not depend on a
  // particular font. The first two paths cannot fit, because their prefix alone is twice as wide.
  const int width = metrics.horizontalAdvance(prefix) / 2;
  QStringList shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QString text = ElideFolderPath(c.path, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(text), width);
    EXPECT_TRUE(text.endsWith(c.keeps)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("…")));
    EXPECT_EQ(text.left(3), c.path.left(3)) << "the start stays";
    shown << text;
  }
  // These two paths are equal up to "Kantoor" and "Thuis", so equal results would mean that the
  // part telling them apart was cut.
  EXPECT_NE(shown[0], shown[1]);

  // What fits stays whole; a tail that cannot fit is cut in the middle like any text.
  EXPECT_EQ(ElideFolderPath(QStringLiteral("/data/Quarn/Data/"), metrics, 1000),
            QStringLiteral("/data/Quarn/Data/"));
  const QString narrow = ElideFolderPath(prefix + "Kantoor/Data/", metrics, 40);
  EXPECT_LE(metrics.horizontalAdvance(narrow), 40);
  EXPECT_FALSE(narrow.isEmpty());
}

TEST_F(InstallPickerTest, RowsCarryTheirWholeTextsAsTooltips) {
  QTreeWidget list;
  // The list, the host and this flag are handed to rows and are declared so that they outlive it.
  bool busy = false;
  TInstallList rows(&list, host, busy);
  const std::string folder = "/lange/map/drive_c/ProgramData/Quarn/Kantoor/Data/";
  // AddRow returns the index of the new top-level item. Its first text belongs to column 0 and the
  // folder to column 1.
  const int row = rows.AddRow("L-0001, L-0002, L-0003", folder);
  EXPECT_EQ(list.topLevelItem(row)->toolTip(0), "L-0001, L-0002, L-0003");
  EXPECT_EQ(list.topLevelItem(row)->toolTip(1), QString::fromStdString(folder));
}

}  // namespace
}  // namespace drak::ui
