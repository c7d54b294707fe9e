// The welcome, choice, start and end pages: their texts, the choice's click rules and the
// welcome page's links.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <memory>
#include <optional>

#include "WizardEnv.h"
#include "support/TempDir.h"
#include "ui/AppConfig.h"
#include "ui/Main.h"
#include "ui/Utility.h"
#include "ui/Widgets.h"
#include "ui/wizard/FunctieKeuze.h"
#include "ui/wizard/Klaar.h"
#include "ui/wizard/Welkom.h"

namespace drak::ui {
namespace {

// Closes the end page in every case. In the table of the restore point test it also marks the
// cases in which no extra sentence may follow.
const QString kEndLastLine = "Klik op Sluiten om de Migratie & Backup Tool af te sluiten.";

// Runs each test on a real main window with its real pages. W is declared last and so is destroyed
// first, while the private environment and the answered dialogs still exist.
class IntroPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    W = std::make_unique<TfrmMain>();
    W->show();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  }
  TfrmWizardFunctieKeuze* Choice() const {
    // Page 1 is the choice page. The cast is unchecked and relies on that position in the window's
    // list of pages.
    return static_cast<TfrmWizardFunctieKeuze*>(W->Pages().at(1));
  }
  // The button follows the page when the program is idle, so the state is read after RunUntilIdle.
  // Without it the answer could be the one from before the last click.
  bool NextEnabled() {
    test::RunUntilIdle();
    return W->btnVolgende->isEnabled();
  }

  test::PrivateEnvironment Env;
  test::AnsweredDialogs Dialogs;
  std::unique_ptr<TfrmMain> W;
};

TEST_F(IntroPagesTest, TextPagesShowTheirLinesInAReadOnlyBorderlessMemo) {
  // What each text page must show, by its index in the window. In the first row {5, 12} means that
  // lines[4] and lines[11] end in a blank and the other thirteen lines do not.
  const struct {
    int page;
    int height;
    int lines;
    const char* first;
    std::vector<int> endInBlank;  // 1-based lines whose text ends in a blank
  } pages[] = {
      {0, 177, 15, "Welkom bij de Migratie & Backup Tool.", {5, 12}},
      {2, 265, 14, "U heeft gekozen om een backup te maken van de data.", {4, 5, 9}},
      {6, 265, 11, "U heeft gekozen om een backup van de data terug te zetten.", {2, 5}},
      {7, 265, 15, "U heeft gekozen om een backup van de data terug te zetten.", {2, 5, 8}},
      {11, 265, 4, "De operatie is afgerond. ", {1}},
  };
  for (const auto& p : pages) {
    TfrmWizardBase* page = W->Pages().at(static_cast<std::size_t>(p.page));
    SCOPED_TRACE(page->Caption().toStdString());
    auto* memo = page->gbContent->findChild<QPlainTextEdit*>("cxMemo1");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->geometry(), QRect(24, 24, 601, p.height));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    // Stops here on a different count, since the loop below indexes lines up to p.lines.
    ASSERT_EQ(lines.size(), p.lines);
    EXPECT_EQ(lines[0], p.first);
    for (int i = 0; i < p.lines; ++i) {
      const bool blankAtEnd = !lines[i].isEmpty() && lines[i].endsWith(QLatin1Char(' '));
      const bool expected =
          std::find(p.endInBlank.begin(), p.endInBlank.end(), i + 1) != p.endInBlank.end();
      EXPECT_EQ(blankAtEnd, expected) << "line " << i + 1 << ": '" << lines[i].toStdString() << "'";
    }
  }
  // The restore start page indents its conditions by two blanks.
  const QStringList restore =
      W->Pages().at(7)->gbContent->findChild<QPlainTextEdit*>("cxMemo1")->toPlainText().split(
          QLatin1Char('\n'));
  EXPECT_EQ(restore[4], "  Enkel de data kan worden teruggezet. ");
}

// After a restore or migrate that kept the replaced files, the end page adds one sentence that
// names the restore point and the command that undoes the restore; otherwise it shows its four
// lines. The data folder is quoted for the shell where it needs it.
TEST_F(IntroPagesTest, EndPageNamesTheRestorePointAfterARestore) {
  const QString point = "/data/Kantoor/DRAK-herstelpunt/2026-12-21 02.40.00/";
  const QString sentence =
      "De bestanden die het terugzetten heeft vervangen, zijn bewaard in de map \"" + point +
      "\"; met de knop \"Herstel ongedaan maken\" of het commando drak-cli undo --target "
      "/data/Kantoor/ maakt u het terugzetten ongedaan.";
  // The sentence is expected for functions 2 and 3 with a restore point. Function 1 shows none
  // even when a point is stored, and an empty point counts the same as one that was never written.
  const struct {
    const char* what;
    int function;
    std::optional<std::string> restorePoint;  // nullopt: the key was never written
    std::string target;
    // In the quoted case the target holds a blank and an apostrophe. The shell form closes the
    // quotes, adds an escaped apostrophe and opens them again, so Jan's becomes 'Jan'\''s inside
    // the quoted path.
    QString last;  // the memo's last line
  } cases[] = {
      {"restore", 2, point.toStdString(), "/data/Kantoor/", sentence},
      {"migrate", 3, point.toStdString(), "/data/Kantoor/", sentence},
      {"restore, target to quote", 2, "/home/jan/Quarn data/DRAK-herstelpunt/x/",
       "/home/jan/Quarn data/Jan's map/",
       "De bestanden die het terugzetten heeft vervangen, zijn bewaard in de map "
       "\"/home/jan/Quarn data/DRAK-herstelpunt/x/\"; met de knop \"Herstel ongedaan maken\" "
       "of het commando drak-cli undo --target '/home/jan/Quarn data/Jan'\\''s map/' maakt u "
       "het terugzetten ongedaan."},
      {"backup", 1, point.toStdString(), "/data/Kantoor/", kEndLastLine},
      {"restore without a restore point", 2, "", "/data/Kantoor/", kEndLastLine},
      {"restore point never stored", 2, std::nullopt, "/data/Kantoor/", kEndLastLine},
  };
  TfrmWizardBase* end = W->Pages().at(11);
  auto* memo = end->gbContent->findChild<QPlainTextEdit*>("cxMemo1");
  ASSERT_NE(memo, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, so that a key written by an earlier case cannot be present in the
    // one that needs it absent.
    TGlobals store;
    end->Globals = &store;
    store.SetIntegerItem("Functie", c.function);
    store.SetStringItem("TargetFolder", c.target);
    if (c.restorePoint) store.SetStringItem("RestorePointFolder", *c.restorePoint);
    end->EnterPage();
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    // Four lines are the page's own. With a restore point there are six: those four, a fifth that
    // is not checked here, and the sentence as the last.
    ASSERT_EQ(lines.size(), c.last == kEndLastLine ? 4 : 6);
    EXPECT_EQ(lines[0], "De operatie is afgerond. ");
    EXPECT_EQ(lines[3], kEndLastLine);
    EXPECT_EQ(lines.back(), c.last);
    auto* undo = end->gbContent->findChild<QPushButton*>("btnUndo");
    ASSERT_NE(undo, nullptr);
    // The end page is not the current page, so isVisible would be false in any case. isVisibleTo
    // asks whether the button would show once gbContent does.
    EXPECT_EQ(undo->isVisibleTo(end->gbContent), c.last != kEndLastLine);
  }
  // The stores of the loop are gone by now, so the page is pointed back at the window's own
  // globals.
  end->Globals = &W->Globals();
}

// The command that undoes a restore must reach drak-cli as one argument, the folder whole:
// through a POSIX shell, and through cmd.exe and the program's argument rules on Windows,
// where a backslash before the closing quote would escape it.
TEST(UndoCommandLineTest, TheFolderIsQuotedForTheSystemsCommandLine) {
  const struct {
    const char* folder;
    char delim;
    const char* command;
  } cases[] = {
      {"/data/Kantoor/", '/', "drak-cli undo --target /data/Kantoor/"},
      {"/home/jan/Quarn data/", '/', "drak-cli undo --target '/home/jan/Quarn data/'"},
      {"C:\\Herstel\\Data\\", '\\', "drak-cli undo --target C:\\Herstel\\Data\\"},
      {"C:\\Quarn data\\Data\\", '\\', "drak-cli undo --target \"C:\\Quarn data\\Data\\\\\""},
      {"D:\\Jan's & Co\\Data", '\\', "drak-cli undo --target \"D:\\Jan's & Co\\Data\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UndoCommandLine(QString::fromUtf8(c.folder), c.delim).toStdString(), c.command)
        << c.folder;
}

TEST_F(IntroPagesTest, ClickingADescriptionSelectsItsOptionAndStoresItsCode) {
  W->GoNext();
  // The order 2, 3, 1 makes each click move the selection to another option, starting from none
  // selected.
  const struct {
    QRadioButton* button;
    TClickLabel* label;
    int tag;
  } options[] = {{Choice()->rbRestore, Choice()->cxLabel3, 2},
                 {Choice()->rbMigrate, Choice()->cxLabel4, 3},
                 {Choice()->rbBackup, Choice()->cxLabel2, 1}};
  EXPECT_FALSE(W->Globals().ItemExists("Functie"));
  EXPECT_FALSE(NextEnabled());
  for (const auto& o : options) {
    SCOPED_TRACE(o.tag);
    // The button and its description carry the same number in their tag property, and that number
    // is the code expected in "Functie".
    EXPECT_EQ(o.button->property("tag").toInt(), o.tag);
    EXPECT_EQ(o.label->property("tag").toInt(), o.tag);
    QTest::mouseClick(o.label, Qt::LeftButton);
    EXPECT_TRUE(o.button->isChecked());
    // The three booleans add up to 1 when exactly one option is checked.
    EXPECT_EQ(Choice()->rbBackup->isChecked() + Choice()->rbRestore->isChecked() +
                  Choice()->rbMigrate->isChecked(),
              1);
    EXPECT_EQ(W->Globals().GetIntegerItem("Functie"), o.tag);
    EXPECT_TRUE(NextEnabled());
  }
}

TEST_F(IntroPagesTest, SelectingTheOptionThatIsAlreadySelectedStoresNothing) {
  W->GoNext();
  Choice()->rbBackup->click();
  ASSERT_EQ(W->Globals().GetIntegerItem("Functie"), 1);
  // A value the page did not write shows whether anything is stored again.
  W->Globals().SetIntegerItem("Functie", 7);
  QTest::mouseClick(Choice()->cxLabel2, Qt::LeftButton);
  EXPECT_EQ(W->Globals().GetIntegerItem("Functie"), 7) << "its description";
  // Aimed at (7, 8) instead of the middle that mouseClick uses by default, because a radio button
  // reacts only within its click area, which can be narrower than the widget.
  QTest::mouseClick(Choice()->rbBackup, Qt::LeftButton, {}, QPoint(7, 8));
  EXPECT_EQ(W->Globals().GetIntegerItem("Functie"), 7) << "its radio button";
  EXPECT_TRUE(Choice()->rbBackup->isChecked());
}

TEST_F(IntroPagesTest, EnteringTheChoicePageRestoresTheStoredChoice) {
  TfrmWizardFunctieKeuze* page = Choice();
  // Nothing stored: nothing changes.
  page->EnterPage();
  EXPECT_FALSE(page->rbBackup->isChecked() || page->rbRestore->isChecked() ||
               page->rbMigrate->isChecked());
  EXPECT_FALSE(W->Globals().ItemExists("Functie"));

  // The unknown codes 0 and 4 each follow a known one, so they must clear a selection that is
  // really there and not just leave an empty page empty.
  const struct {
    int code;
    QRadioButton* selected;  // none for a code the page does not know
  } cases[] = {{2, page->rbRestore}, {3, page->rbMigrate}, {1, page->rbBackup},
               {0, nullptr},         {2, page->rbRestore}, {4, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    W->Globals().SetIntegerItem("Functie", c.code);
    page->EnterPage();
    for (QRadioButton* b : {page->rbBackup, page->rbRestore, page->rbMigrate})
      EXPECT_EQ(b->isChecked(), b == c.selected) << b->objectName().toStdString();
    // Setting the buttons from the store must not write back to it, or an unknown code would be
    // lost on entering.
    EXPECT_EQ(W->Globals().GetIntegerItem("Functie"), c.code) << "the code is left as it was";
  }

  // Coming back from a later page shows the choice with Volgende enabled at once.
  W->GoNext();
  page->rbMigrate->click();
  W->GoNext();
  W->GoPrevious();
  ASSERT_EQ(W->CurrentPage(), page);
  EXPECT_TRUE(page->rbMigrate->isChecked());
  EXPECT_TRUE(NextEnabled());
}

// Records the addresses that the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> Opened;
 public slots:
  // setUrlHandler finds this method by its name through the meta-object system. It therefore has
  // to be a slot, and the class needs Q_OBJECT and the .moc include at the end.
  void Open(const QUrl& url) { Opened.push_back(url); }
};

TEST_F(IntroPagesTest, WelcomeLinksOpenTheConfiguredAddresses) {
  // The addresses come from the configuration file.
  const std::string path = Env.Dir() / "links.ini";
  test::WriteFile(path,
                  "[DRAK]\r\nWachtwoordPrefix=x\r\nFaqAdres=https://faq.example.nl/vragen\r\n"
                  "InstallerAdres=https://download.example.nl/installer\r\n");
  // An empty result is what the test takes as a successful load.
  ASSERT_EQ(LoadAppConfig(path), "");
  // The window from SetUp was built before this configuration was loaded, so a new one takes its
  // place.
  W = std::make_unique<TfrmMain>();
  W->show();
  auto* welcome = static_cast<TfrmWizardWelkom*>(W->Pages().at(0));

  UrlCatcher catcher;
  // From here on https addresses go to the catcher and no browser is started. The handler is
  // removed again before the catcher goes out of scope.
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  EXPECT_EQ(welcome->cxLabel3->text(), "https://faq.example.nl/vragen");
  QTest::mouseClick(welcome->cxLabel3, Qt::LeftButton);
  QTest::mouseClick(welcome->cxLabel4, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("https");
  // Loads the configuration again without the test's path, because the loaded settings outlive
  // this test.
  LoadAppConfig();

  ASSERT_EQ(catcher.Opened.size(), 2u);
  EXPECT_EQ(catcher.Opened[0], QUrl("https://faq.example.nl/vragen"));
  EXPECT_EQ(catcher.Opened[1], QUrl("https://download.example.nl/installer"));

  // They look like links: underlined, a hand, another colour under the mouse.
  for (TLinkLabel* link : {welcome->cxLabel3, welcome->cxLabel4}) {
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // Read before the mouse enters, so that the colour after leaving can be compared with it.
    const QColor normal = link->palette().color(QPalette::WindowText);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->Hot());
    EXPECT_NE(link->palette().color(QPalette::WindowText), normal);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), normal);
  }
}

// Follows the ShellExecute convention, in which a result above 32 means success and 32 or less is
// an error.
TEST(ShellOpen, ReportsSuccessAboveThirtyTwoAndFailureOtherwise) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  EXPECT_GT(TUtility::ShellOpen("https://www.quarn.nl/", SW_SHOW), 32);
  // The count is taken after this, and the two calls that follow must fail without the catcher
  // being involved.
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(catcher.Opened.size(), 1u);
  EXPECT_LE(TUtility::ShellOpen("", SW_SHOW), 32);
  EXPECT_LE(TUtility::ShellOpen("/bestaat/niet/echt.txt", SW_SHOW), 32);
}

}  // namespace
}  // namespace drak::ui

#include "test_intro_pages.moc"
