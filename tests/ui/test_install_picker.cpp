// The installation choice as both installation pages have it: the two options, the folder
// check that is kept between changes, and the search posted on entering.
#include <gtest/gtest.h>

#include <QCoreApplication>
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
#include "core/Globals.h"
#include "core/install/DataFolder.h"
#include "support/Fixtures.h"
#include "support/ui/FakeWizardHost.h"
#include "ui/wizard/InstallPicker.h"
#include "ui/wizard/backup/SelectSource.h"
#include "ui/wizard/restore/TargetInstallation.h"

namespace drak::ui {
namespace {

namespace fs = std::filesystem;

struct TPickerPage {
  std::unique_ptr<TfrmWizardBase> page;
  TInstallPicker* picker;
};

const struct {
  const char* name;
  std::function<TPickerPage(IWizardHost&)> make;
} kPages[] = {
    {"backup source",
     [](IWizardHost& host) {
       auto page = std::make_unique<TfrmWizardBackupSelectSource>(host);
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

void Enter(QWidget* w) {
  QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(w, &event);
}

class InstallPickerTest : public ::testing::Test {
 protected:
  test::PrivateEnvironment env;
  test::AnsweredDialogs dialogs;
  test::TFakeWizardHost host;
  TGlobals globals;
};

TEST_F(InstallPickerTest, TheTwoOptionsUncheckEachOther) {
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    TPickerPage p = kind.make(host);
    TInstallPicker& picker = *p.picker;
    EXPECT_FALSE(picker.rbAuto->isChecked());
    EXPECT_FALSE(picker.rbManual->isChecked());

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

TEST_F(InstallPickerTest, ATypedFolderIsCheckedWhenItChangesAndOnEntryNotWhenNextIsAsked) {
  const QString invalid = QString::fromUtf8(kInvalidDataFolderMessage);
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    TPickerPage p = kind.make(host);
    TfrmWizardBase& page = *p.page;
    TInstallPicker& picker = *p.picker;
    page.Globals = &globals;
    const std::string folder = env.Dir().path() + "/" + kind.name + "/Data";

    page.EnterPage();
    EXPECT_TRUE(picker.lblValidate->text().isEmpty()) << "an untouched box shows no message";
    Enter(picker.edtInstallRoot);
    picker.edtInstallRoot->setText(QString::fromStdString(folder));
    EXPECT_FALSE(page.CanNext());
    EXPECT_EQ(picker.lblValidate->text(), invalid);

    // The folder appears on disk: the kept answer stands until the page checks again.
    test::MakeDataFolder(folder);
    EXPECT_FALSE(page.CanNext());
    page.LeavePage();
    page.EnterPage();
    EXPECT_TRUE(page.CanNext()) << "entering the page checks the folder again";
    EXPECT_TRUE(picker.lblValidate->text().isEmpty());

    // And the other way round: it goes away.
    fs::remove_all(folder);
    EXPECT_TRUE(page.CanNext());
    picker.edtInstallRoot->setText(QString::fromStdString(folder + "/"));
    EXPECT_FALSE(page.CanNext()) << "a change of the text checks it";
    EXPECT_EQ(picker.lblValidate->text(), invalid);
    page.LeavePage();
  }
}

TEST_F(InstallPickerTest, ASearchPostedOnEntryIsDroppedWhenThePageIsLeftBeforeItRuns) {
  for (const auto& kind : kPages) {
    SCOPED_TRACE(kind.name);
    host.popups.clear();
    TPickerPage p = kind.make(host);
    TfrmWizardBase& page = *p.page;
    page.Globals = &globals;

    page.EnterPage();
    page.LeavePage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.popups.empty()) << "no search while another page is on show";

    page.EnterPage();
    page.LeavePage();
    page.EnterPage();
    QCoreApplication::processEvents();
    ASSERT_EQ(host.popups.size(), 1u) << "one posted search, run once the page is on show";
    EXPECT_EQ(host.popups[0].second, "Momentje...");
  }
}

}  // namespace
}  // namespace drak::ui
