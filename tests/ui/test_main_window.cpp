// The main window: start state, navigation through the real pages and through test pages,
// enabled states, closing on every path, the popup panel and the progress services.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QLibraryInfo>
#include <QTranslator>
#include <QFileDialog>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <memory>

#include "WizardEnv.h"
#include "core/Cursor.h"
#include "ui/Application.h"
#include "ui/Main.h"
#include "ui/Widgets.h"
#include "ui/wizard/FunctieKeuze.h"

namespace drak::ui {
namespace {

using test::AnsweredDialogs;
using test::PrivateEnvironment;
using test::RunUntilIdle;
using test::TTestPage;

const QString kCloseQuestion = QStringLiteral("Wilt u de Migratie & Backup Tool afsluiten?");

// Opens a main window with either the real pages or scripted test pages. Log and Test are filled
// by the test pages, so W is declared last: the window is destroyed before the things its pages
// use.
class MainWindowTest : public ::testing::Test {
 protected:
  // Without an argument the window gets its real pages. A second call replaces the window, after
  // which pointers in Test to the old pages are no longer usable. Tests that open more than once
  // therefore clear Test first.
  void Open(TfrmMain::PageFactory pages = {}) {
    W = std::make_unique<TfrmMain>(std::move(pages));
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  }
  QString Title() const { return W->lblTitel->text(); }
  TfrmWizardFunctieKeuze* Choice() const {
    return static_cast<TfrmWizardFunctieKeuze*>(W->Pages().at(1));
  }
  // The enabled states of Vorige, Volgende and Sluiten as the buttons show them.
  std::array<bool, 3> Buttons() const {
    // The states are brought up to date when the program is idle, so most checks call RunUntilIdle
    // before reading them.
    return {W->btnVorige->isEnabled(), W->btnVolgende->isEnabled(), W->btnSluiten->isEnabled()};
  }
  // Test pages A, B, C, ... with the log of what each was asked.
  TfrmMain::PageFactory TestPages(int count) {
    // The window calls this function to get its pages, so it captures the fixture and not a list.
    // TestPages(3) gives pages titled A, B and C, and Test[i] gives access to the same objects to
    // script their answers.
    return [this, count](QWidget* owner) {
      std::vector<TfrmWizardBase*> pages;
      for (int i = 0; i < count; ++i) {
        auto* page = new TTestPage(QString(QChar('A' + i)), Log, owner);
        Test.push_back(page);
        pages.push_back(page);
      }
      return pages;
    };
  }

  PrivateEnvironment Env;
  AnsweredDialogs Dialogs;
  std::vector<std::string> Log;
  std::vector<TTestPage*> Test;
  std::unique_ptr<TfrmMain> W;
};

TEST_F(MainWindowTest, StartsOnTheWelcomePageWithTheLayoutOfTheWindow) {
  Open();
  EXPECT_EQ(W->windowTitle(), "Quarn Backup en Migratie Tool - v1.1.0.0");
  EXPECT_EQ(W->size(), QSize(645, 513));
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  EXPECT_EQ(W->minimumSize(), W->maximumSize());
  EXPECT_FALSE(W->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(W->windowFlags() & Qt::WindowMinimizeButtonHint);

  // Positions are relative to the parent widget. The five strips stack without gaps: 0 + 102 =
  // 102, + 35 = 137, + 316 = 453, + 22 = 475, + 38 = 513, the window's height. The three buttons
  // are 75 wide and 6 apart, and the last ends at 639, which leaves 6 at the right edge.
  const struct {
    QWidget* widget;
    const char* name;
    QRect rect;
  } layout[] = {
      {W->cxImage1, "cxImage1", {0, 0, 645, 102}},
      {W->cxGroupBox1, "cxGroupBox1", {0, 102, 645, 35}},
      {W->lblTitel, "lblTitel", {3, 3, 639, 29}},
      {W->PageHolder, "PageHolder", {0, 137, 645, 316}},
      {W->cxGroupBox3, "cxGroupBox3", {0, 453, 645, 22}},
      {W->ProgressBar, "ProgressBar", {2, 2, 641, 18}},
      {W->cxGroupBox2, "cxGroupBox2", {0, 475, 645, 38}},
      {W->btnVorige, "btnVorige", {402, 6, 75, 25}},
      {W->btnVolgende, "btnVolgende", {483, 6, 75, 25}},
      {W->btnSluiten, "btnSluiten", {564, 6, 75, 25}},
  };
  for (const auto& l : layout) {
    SCOPED_TRACE(l.name);
    ASSERT_NE(l.widget, nullptr);
    // The widget must also be found by its object name, since other tests look widgets up that
    // way.
    EXPECT_EQ(W->findChild<QWidget*>(l.name), l.widget);
    EXPECT_EQ(l.widget->geometry(), l.rect);
  }
  EXPECT_TRUE(W->lblTitel->font().bold());
  EXPECT_EQ(W->lblTitel->font().pixelSize(), 16);

  EXPECT_EQ(Title(), "Welkom");
  EXPECT_EQ(W->PageIndex(), 0);
  // Showing a page means that its content becomes a child of PageHolder.
  EXPECT_EQ(W->CurrentPage()->gbContent->parentWidget(), W->PageHolder);
  EXPECT_FALSE(W->ProgressBar->isVisible());
  EXPECT_EQ(W->gbPopupPanel, nullptr);
  RunUntilIdle();
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, true, true}));
  EXPECT_EQ(W->btnVorige->text(), "Vorige");
  EXPECT_EQ(W->btnVolgende->text(), "Volgende");
  EXPECT_EQ(W->btnSluiten->text(), "Sluiten");

  // No button that Enter would press.
  for (QPushButton* b : {W->btnVorige, W->btnVolgende, W->btnSluiten})
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();

  // The titles in page order, and with that the indexes other tests rely on: 1 is the choice page,
  // 2 to 5 belong to the backup, 6 to 10 to migrating and restoring, and 11 is the end page.
  const char* titles[] = {"Welkom",
                          "Maak een keuze",
                          "Backup maken",
                          "Selecteer een installatie",
                          "Bestemming",
                          "Uitvoeren backup",
                          "Gegevens migreren",
                          "Gegevens herstellen",
                          "Installatie selecteren",
                          "Selecteer het backupbestand",
                          "Uitvoeren van gegevensherstel",
                          "Klaar!"};
  ASSERT_EQ(W->Pages().size(), std::size(titles));
  for (std::size_t i = 0; i < std::size(titles); ++i) {
    EXPECT_EQ(W->Pages()[i]->Caption(), titles[i]) << i;
    // The pages pass choices to one another through the window's globals, so they must all point
    // at the same object.
    EXPECT_EQ(W->Pages()[i]->Globals, &W->Globals()) << i;
  }
}

TEST_F(MainWindowTest, TabGoesFromSluitenToVolgendeToVorige) {
  Open(TestPages(3));
  // Tab skips disabled buttons. The middle one of three pages has a neighbour on both sides, which
  // lets Vorige and Volgende be enabled together.
  W->GoNext();  // all three buttons enabled
  W->activateWindow();
  // A widget gets the keyboard focus only in an active window, so the focus checks below would
  // fail without this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  RunUntilIdle();
  W->btnSluiten->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), W->btnSluiten);
  QTest::keyClick(W->btnSluiten, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), W->btnVolgende);
  QTest::keyClick(W->btnVolgende, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), W->btnVorige);
}

// Walks each function forward from the choice page to the end and back again, in one window,
// changing the choice between the walks.
TEST_F(MainWindowTest, EachChoiceWalksItsOwnSequenceForwardAndBack) {
  Open();
  // option is a pointer to a member, so a row names a radio button without needing a page object.
  // The backup walk comes back as the last row to show that a choice made after a migration leaves
  // nothing behind.
  const struct {
    QRadioButton* TfrmWizardFunctieKeuze::*option;
    int code;
    std::vector<QString> forward;
  } walks[] = {
      {&TfrmWizardFunctieKeuze::rbBackup,
       1,
       {"Backup maken", "Selecteer een installatie", "Bestemming", "Uitvoeren backup", "Klaar!"}},
      {&TfrmWizardFunctieKeuze::rbRestore,
       2,
       {"Gegevens herstellen", "Installatie selecteren", "Selecteer het backupbestand",
        "Uitvoeren van gegevensherstel", "Klaar!"}},
      {&TfrmWizardFunctieKeuze::rbMigrate,
       3,
       {"Gegevens migreren", "Installatie selecteren", "Selecteer het backupbestand",
        "Uitvoeren van gegevensherstel", "Klaar!"}},
      {&TfrmWizardFunctieKeuze::rbBackup,
       1,
       {"Backup maken", "Selecteer een installatie", "Bestemming", "Uitvoeren backup", "Klaar!"}},
  };
  W->GoNext();
  ASSERT_EQ(Title(), "Maak een keuze");
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.code);
    (Choice()->*walk.option)->click();
    EXPECT_EQ(W->Globals().GetIntegerItem("Functie"), walk.code);

    std::vector<QString> seen;
    // GoNext is called directly and no page is filled in on the way. A click on the button would
    // ask the page first and stop at the first page that still needs input.
    while (W->PageIndex() < static_cast<int>(W->Pages().size()) - 1) {
      W->GoNext();
      seen.push_back(Title());
      // Only the current page's content is in the page host; the others are back home.
      for (TfrmWizardBase* page : W->Pages())
        EXPECT_EQ(page->gbContent->parentWidget() == W->PageHolder, page == W->CurrentPage());
    }
    EXPECT_EQ(seen, walk.forward);

    std::vector<QString> back;
    while (W->PageIndex() > 1) {
      W->GoPrevious();
      back.push_back(Title());
    }
    // rbegin() + 1 leaves out "Klaar!", where the way back starts. For the backup this gives
    // "Uitvoeren backup", "Bestemming", "Selecteer een installatie" and "Backup maken", and then
    // the choice page is added.
    std::vector<QString> expectedBack(walk.forward.rbegin() + 1, walk.forward.rend());
    expectedBack.push_back("Maak een keuze");
    EXPECT_EQ(back, expectedBack);
    // Back on the choice page, the option chosen before is shown.
    EXPECT_TRUE((Choice()->*walk.option)->isChecked());
  }
}

TEST_F(MainWindowTest, ButtonsFollowTheChoiceAndEndPagesWhenIdle) {
  Open();
  W->GoNext();
  RunUntilIdle();
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{true, false, true})) << "nothing chosen";

  // cxLabel3 is the description of the restore option, so the click checks rbRestore.
  QTest::mouseClick(Choice()->cxLabel3, Qt::LeftButton);
  EXPECT_TRUE(Choice()->rbRestore->isChecked());
  RunUntilIdle();
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{true, true, true})) << "restore chosen";

  while (W->PageIndex() < static_cast<int>(W->Pages().size()) - 1) W->GoNext();
  ASSERT_EQ(Title(), "Klaar!");
  RunUntilIdle();
  // On the end page the way back is closed as well, and Sluiten is the one button left.
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true})) << "end page";
}

TEST_F(MainWindowTest, AButtonThatLooksEnabledStillAsksThePageBeforeItActs) {
  Open();
  W->GoNext();
  Choice()->rbBackup->click();
  RunUntilIdle();
  ASSERT_TRUE(W->btnVolgende->isEnabled());

  // The choice is cleared without an idle moment in between: the button is stale.
  W->Globals().SetIntegerItem("Functie", 99);
  // 99 is a code the page does not know, so entering it again unchecks all options. No idle moment
  // follows, and the button still shows the old state.
  Choice()->EnterPage();
  ASSERT_TRUE(W->btnVolgende->isEnabled());
  QTest::mouseClick(W->btnVolgende, Qt::LeftButton);
  EXPECT_EQ(Title(), "Maak een keuze");
  // The refused click has itself brought the button up to date, as RunUntilIdle has not been
  // called since.
  EXPECT_FALSE(W->btnVolgende->isEnabled());

  // ExecuteNext, the pages' way to press Volgende, asks the same.
  Choice()->ExecuteNext();
  EXPECT_EQ(Title(), "Maak een keuze");
  Choice()->rbMigrate->click();
  // With an option chosen the same call does move on, so the refusal above came from the page's
  // answer and not from ExecuteNext doing nothing.
  Choice()->ExecuteNext();
  EXPECT_EQ(Title(), "Gegevens migreren");
}

TEST_F(MainWindowTest, LeaveRunsBeforeTheSkipSearchAndTheLastPageIsAlwaysTaken) {
  Open(TestPages(4));
  // Opening the window initialises all pages in order, while no "Enter" is logged, not even for A.
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "B.Init", "C.Init", "D.Init"}))
      << "the first page is shown without EnterPage";
  // All the pages ahead ask to be skipped, including the last one, so the search finds no page
  // that wants to be shown.
  Test[1]->Skip = true;
  Test[2]->Skip = true;
  Test[3]->Skip = true;
  Log.clear();
  QTest::mouseClick(W->btnVolgende, Qt::LeftButton);
  EXPECT_EQ(Title(), "D");
  // A is left before any other page is asked whether to skip. D has no "Skip" entry: the last page
  // is taken without asking, so a forward move always ends somewhere.
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Leave", "B.Skip", "C.Skip", "D.Enter"}));
  // Volgende stays off on the last page even though the page would allow it.
  RunUntilIdle();
  EXPECT_FALSE(W->actVolgende->isEnabled());
  // The page itself still answers that going on is allowed, so the disabled action comes from the
  // window's own rule for the last page.
  EXPECT_TRUE(Test[3]->Next);

  // Going back searches the same way. C now wants to be shown, so the search stops there and B is
  // not asked.
  Test[2]->Skip = false;
  Log.clear();
  W->GoPrevious();
  EXPECT_EQ(Title(), "C");
  EXPECT_EQ(Log, (std::vector<std::string>{"D.Leave", "C.Skip", "C.Enter"}));
}

TEST_F(MainWindowTest, AnErrorWhileLeavingKeepsThePageAndIsShownUnlessItIsAnAbort) {
  // An ordinary error gives one message box and an abort gives none. In both cases the move does
  // not happen.
  const struct {
    TTestPage::Throw what;
    std::size_t messages;
  } cases[] = {{TTestPage::Throw::Error, 1}, {TTestPage::Throw::Abort, 0}};
  for (const auto& c : cases) {
    // Open builds new pages for each case, so the pointers to the previous window's pages are
    // dropped first.
    Test.clear();
    Dialogs.Messages.clear();
    Open(TestPages(2));
    Test[0]->LeaveThrows = c.what;
    QTest::mouseClick(W->btnVolgende, Qt::LeftButton);
    EXPECT_EQ(Title(), "A");
    // The content must not have been taken out of the holder before the page agreed to be left.
    EXPECT_EQ(W->CurrentPage()->gbContent->parentWidget(), W->PageHolder);
    ASSERT_EQ(Dialogs.Messages.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(Dialogs.Messages[0], "Kan de pagina niet verlaten");
    }
    // The window goes on working.
    Test[0]->LeaveThrows = TTestPage::Throw::None;
    QTest::mouseClick(W->btnVolgende, Qt::LeftButton);
    EXPECT_EQ(Title(), "B");
  }
}

// What the window system delivers for the title bar's close box and for Alt+F4: a close event
// on the window's native window.
void SendWindowSystemClose(QWidget& w) {
  QCloseEvent event;
  // Sent to the QWindow and not to the widget, so that it takes the same way as a request from the
  // system. The window must have been shown before, because windowHandle() is null until the
  // native window exists.
  QCoreApplication::sendEvent(w.windowHandle(), &event);
}

// The ways in which a user or the system can close the window. The order matters: the value of a
// path is its index into the asked and closed arrays of the test below.
enum class ClosePath { SluitenButton, EscKey, CloseCall, WindowSystem, WindowClose };

const char* Name(ClosePath p) {
  switch (p) {
    case ClosePath::SluitenButton:
      return "Sluiten";
    case ClosePath::EscKey:
      return "Esc";
    case ClosePath::CloseCall:
      return "close()";
    case ClosePath::WindowSystem:
      return "close box";
    case ClosePath::WindowClose:
      return "QWindow::close()";
  }
  // Reached for a value outside the enumeration only. The function serves the trace texts.
  return "?";
}

// Every way of closing asks first; the page decides after a Yes. A page that refuses disables
// Sluiten (and so Esc), while the close box still asks and then keeps the window open.
TEST_F(MainWindowTest, EveryWayOfClosingAsksFirstAndThenLetsThePageRefuse) {
  // In the last row the page refuses. Sluiten and Esc then do nothing, because their action is
  // disabled, so no question is asked. The other three paths ask once, get a Yes, and still leave
  // the window open.
  const struct {
    bool pageAllows;
    bool answer;
    int asked[5];  // per path, in the order of ClosePath
    bool closed[5];
  } cases[] = {
      {true, false, {1, 1, 1, 1, 1}, {false, false, false, false, false}},
      {true, true, {1, 1, 1, 1, 1}, {true, true, true, true, true}},
      {false, true, {0, 0, 1, 1, 1}, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    for (const ClosePath path : {ClosePath::SluitenButton, ClosePath::EscKey, ClosePath::CloseCall,
                                 ClosePath::WindowSystem, ClosePath::WindowClose}) {
      SCOPED_TRACE(std::string(Name(path)) + (c.pageAllows ? " page allows" : " page refuses") +
                   (c.answer ? " Yes" : " No"));
      // Every combination gets a window of its own, 15 in all, since a closed one cannot be used
      // for the next path.
      Test.clear();
      Open(TestPages(1));
      Test[0]->Close = c.pageAllows;
      W->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
      // Lets the window read the page's answer, so that the state of Sluiten is right before the
      // path is tried.
      RunUntilIdle();
      EXPECT_EQ(W->btnSluiten->isEnabled(), c.pageAllows);
      Dialogs.Questions.clear();
      Dialogs.Answer = c.answer;

      switch (path) {
        case ClosePath::SluitenButton:
          QTest::mouseClick(W->btnSluiten, Qt::LeftButton);
          break;
        case ClosePath::EscKey: {
          // Sent to the control that has the focus, as a real key press would be, or to the window
          // itself when nothing has it.
          QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : W.get();
          QTest::keyClick(target, Qt::Key_Escape);
          break;
        }
        case ClosePath::CloseCall:
          W->close();
          break;
        case ClosePath::WindowSystem:
          SendWindowSystemClose(*W);
          break;
        case ClosePath::WindowClose:
          W->windowHandle()->close();
          break;
      }
      // A close request from outside is asked once the event loop runs again.
      RunUntilIdle();
      const auto i = static_cast<std::size_t>(path);
      EXPECT_EQ(static_cast<int>(Dialogs.Questions.size()), c.asked[i]);
      // Questions, Captions and Icons run in parallel, with one entry in each per question asked.
      for (std::size_t q = 0; q < Dialogs.Questions.size(); ++q) {
        EXPECT_EQ(Dialogs.Questions[q], kCloseQuestion);
        EXPECT_EQ(Dialogs.Captions[q], "Bevestig");
        EXPECT_EQ(Dialogs.Icons[q], TMsgIcon::Question);
      }
      EXPECT_EQ(!W->isVisible(), c.closed[i]);
      EXPECT_TRUE(Dialogs.Messages.empty()) << "a refusal adds no message";
    }
  }
}

// While the close question is open, a second close request (the close box, Alt+F4, Sluiten,
// Esc, close()) neither closes the window nor asks again; after No the window and the program
// go on. Only a Yes closes.
TEST_F(MainWindowTest, ACloseRequestWhileTheQuestionIsOpenIsRefused) {
  // The second requests, each made while the first question is still waiting for its answer. They
  // are combined below with four ways to ask the first question and with both answers, which gives
  // 5 * 4 * 2 = 40 windows.
  const struct {
    const char* what;
    std::function<void(TfrmMain&)> request;
  } requests[] = {
      {"window system", [](TfrmMain& w) { SendWindowSystemClose(w); }},
      {"QWindow::close()", [](TfrmMain& w) { w.windowHandle()->close(); }},
      {"close()", [](TfrmMain& w) { w.close(); }},
      {"Sluiten", [](TfrmMain& w) { w.actSluiten->trigger(); }},
      {"Esc", [](TfrmMain& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
  };
  for (const ClosePath first : {ClosePath::SluitenButton, ClosePath::EscKey,
                                ClosePath::WindowSystem, ClosePath::WindowClose}) {
    for (const auto& second : requests) {
      for (const bool answer : {false, true}) {
        SCOPED_TRACE(std::string(Name(first)) + ", then " + second.what +
                     (answer ? ", Yes" : ", No"));
        Test.clear();
        Open(TestPages(1));
        int asked = 0;
        bool visibleDuringQuestion = false;
        // The fixture's dialogs answer at once, whereas this test has to act while the question is
        // open. It therefore puts in an askYesNo of its own that makes the second request before
        // it returns.
        DialogSeam seam;
        seam.askYesNo = [&](const QString&, const QString&, TMsgIcon) {
          ++asked;
          // Only the first question makes a second request. If the window did ask again, the
          // nested call would just be counted, instead of calling itself without end.
          if (asked == 1) {
            second.request(*W);
            // Some close requests are put off until the event loop runs. Processing events here
            // lets such a request arrive while the question is still open.
            QCoreApplication::processEvents();
            visibleDuringQuestion = W->isVisible();
          }
          return answer;
        };
        // SetDialogSeam returns the seam that was in use. It is put back before the local
        // variables that the lambda refers to go out of scope.
        const DialogSeam answered = SetDialogSeam(seam);
        switch (first) {
          case ClosePath::SluitenButton:
            QTest::mouseClick(W->btnSluiten, Qt::LeftButton);
            break;
          case ClosePath::EscKey:
            QTest::keyClick(W.get(), Qt::Key_Escape);
            break;
          case ClosePath::WindowClose:
            W->windowHandle()->close();
            break;
          // Stands for ClosePath::WindowSystem, the one remaining value in the list of first
          // requests.
          default:
            SendWindowSystemClose(*W);
            break;
        }
        RunUntilIdle();
        SetDialogSeam(answered);

        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(visibleDuringQuestion) << "the second request passed through";
        EXPECT_EQ(W->isVisible(), !answer);
        // The native window is checked as well as the widget, because a close request to the
        // QWindow could hide one and leave the other. After a Yes the handle may be null, which
        // counts as closed.
        EXPECT_EQ(W->windowHandle() && W->windowHandle()->isVisible(), !answer);
      }
    }
  }
}

// Esc reaches the window from whatever control has the focus: the memo, a radio button, a
// text box, a list.
TEST_F(MainWindowTest, EscFromTheControlsOfThePagesAsksToClose) {
  Open();
  W->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  struct Target {
    int page;
    QWidget* widget;
  };
  // The memo and the radio button are named. From page 3 on, the first text box and the first list
  // or tree of each page are added where a page has them, so new controls on those pages are
  // covered too.
  std::vector<Target> targets = {
      {0, W->Pages()[0]->gbContent->findChild<QPlainTextEdit*>("cxMemo1")},
      {1, Choice()->rbRestore}};
  for (int page = 3; page < static_cast<int>(W->Pages().size()); ++page) {
    QWidget* content = W->Pages()[static_cast<std::size_t>(page)]->gbContent;
    if (auto* edit = content->findChild<QLineEdit*>()) targets.push_back({page, edit});
    if (auto* view = content->findChild<QAbstractItemView*>()) targets.push_back({page, view});
  }
  // With No as the answer the window stays open and serves all targets one after the other.
  Dialogs.Answer = false;
  for (const Target& t : targets) {
    ASSERT_NE(t.widget, nullptr);
    SCOPED_TRACE(t.widget->metaObject()->className());
    // The stored function decides which pages GoNext stops at. With 1 the way leads from page 5
    // straight to the end page 11, so pages 8 to 10 can be reached only with the restore choice,
    // 2.
    W->Globals().SetIntegerItem("Functie", t.page >= 8 ? 2 : 1);
    while (W->PageIndex() > t.page) W->GoPrevious();
    while (W->PageIndex() < t.page) W->GoNext();
    ASSERT_EQ(W->PageIndex(), t.page);
    t.widget->setFocus(Qt::OtherFocusReason);
    // A control that did not take the focus would make the key press below prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), t.widget);
    Dialogs.Questions.clear();
    QTest::keyClick(t.widget, Qt::Key_Escape);
    // Zero would mean that the control swallowed the key, and two that both the control and the
    // window acted on it.
    EXPECT_EQ(Dialogs.Questions.size(), 1u);
  }
}

// The visible question boxes.
std::vector<QMessageBox*> VisibleMessageBoxes() {
  // topLevelWidgets also lists hidden windows, such as a box that was closed but not yet deleted,
  // so visibility is tested too.
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
  return boxes;
}

// Calls act with the first question box that is on show, once the event loop runs it.
void WhenABoxShows(std::function<void(QMessageBox&)> act) {
  // The number of turns of the event loop to wait. If no box ever comes, the polling ends and the
  // caller sees that act was not called.
  auto tries = std::make_shared<int>(100);
  // The function must live on after WhenABoxShows has returned, so it is shared and holds a
  // reference to itself.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act = std::move(act), tries, poll] {
    if (const auto boxes = VisibleMessageBoxes(); !boxes.empty()) {
      act(*boxes.front());
      *poll = nullptr;  // breaks the cycle
      return;
    }
    // singleShot takes a copy of the function. What runs is therefore that copy, and clearing
    // *poll above does not destroy the code being executed.
    if (--*tries > 0) QTimer::singleShot(0, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// The real question box, with Qt's Dutch translation installed and without it: text, caption,
// Dutch Yes and No with No as the default. Close requests of the window system while it is
// open neither close the window nor open a second box; No keeps the window open.
TEST_F(MainWindowTest, TheRealQuestionBoxAsksInDutchAndHoldsOffOtherCloseRequests) {
  // An empty seam lets the real message box through. The fixture's answers are kept and put back
  // at the end.
  const DialogSeam answered = SetDialogSeam(DialogSeam{});
  const QString qtNl = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_nl.qm";
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "with Qt's translation" : "without Qt's translation");
    QTranslator* translation = nullptr;
    if (translated) {
      if (!QFileInfo::exists(qtNl)) {
        // A missing translation file counts as a failure and not as a skip, so a test machine
        // without the package is noticed.
        ADD_FAILURE() << qtNl.toStdString() << " is missing (package qt6-translations-l10n)";
        continue;
      }
      translation = InstallQtDutchTranslation();
      ASSERT_NE(translation, nullptr);
    }
    Open();
    W->activateWindow();
    QString text, caption;
    std::string yes, no;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool found = false, visibleDuringQuestion = false;
    std::size_t boxesAfterRequests = 0;
    // Set up before the click, because the click does not return until the box has been answered.
    // The lambda runs inside the box's own event loop and copies what is to be checked, since the
    // box is closed afterwards.
    WhenABoxShows([&](QMessageBox& box) {
      found = true;
      text = box.text();
      caption = box.windowTitle();
      buttons = box.standardButtons();
      defaultButton = box.standardButton(box.defaultButton());
      icon = box.icon();
      // Button texts may carry an '&' that marks the shortcut key, so "&Ja" is compared as "Ja".
      yes = box.button(QMessageBox::Yes)->text().remove('&').toStdString();
      no = box.button(QMessageBox::No)->text().remove('&').toStdString();
      // Two requests by different ways while the box is open. Processing events then gives either
      // of them the chance to close the window or open a second box.
      SendWindowSystemClose(*W);
      W->windowHandle()->close();
      QCoreApplication::processEvents();
      visibleDuringQuestion = W->isVisible();
      boxesAfterRequests = VisibleMessageBoxes().size();
      box.button(QMessageBox::No)->click();
    });
    QTest::mouseClick(W->btnSluiten, Qt::LeftButton);
    RunUntilIdle();

    ASSERT_TRUE(found);
    EXPECT_EQ(text, kCloseQuestion);
    EXPECT_EQ(caption, "Bevestig");
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(yes, "Ja");
    EXPECT_EQ(no, "Nee");
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_TRUE(visibleDuringQuestion);
    EXPECT_EQ(boxesAfterRequests, 1u);
    EXPECT_TRUE(W->isVisible());
    // Idle time has passed since the answer, so a request that was only put off would have asked
    // again by now.
    EXPECT_TRUE(VisibleMessageBoxes().empty()) << "no second question after the first";
    if (translation) {
      // The translator is taken out before it is deleted. It is installed for the whole
      // application and would otherwise also affect later tests.
      QCoreApplication::removeTranslator(translation);
      delete translation;
    }
  }
  SetDialogSeam(answered);
}

// The real folder dialog: Qt's own, with Dutch labels with and without Qt's translation (and
// Dutch everywhere with it); what the user picks comes back, Annuleren gives nothing.
TEST(RealFolderDialog, SpeaksDutchAndReturnsTheChosenFolder) {
  // This test has no fixture, but the seam is shared by the whole program, so the previous one is
  // kept and restored here too.
  const DialogSeam real = SetDialogSeam(DialogSeam{});
  test::TempDir dir;
  const QString start = QString::fromStdString(dir.path());
  const QString chosen = QString::fromStdString(dir / "Backups");
  // The folder must exist, since the dialog is asked to select it and accepts existing folders
  // only.
  QDir().mkpath(chosen);
  for (const bool translated : {false, true}) {
    for (const bool accept : {true, false}) {
      SCOPED_TRACE(std::string(translated ? "with" : "without") + " Qt's translation, " +
                   (accept ? "Kiezen" : "Annuleren"));
      QTranslator* translation = translated ? InstallQtDutchTranslation() : nullptr;
      if (translated && !translation) {
        ADD_FAILURE() << "Qt's Dutch translation is missing (package qt6-translations-l10n)";
        continue;
      }
      std::map<QFileDialog::DialogLabel, std::string> labels;
      std::string newFolderTip;
      bool found = false;
      auto tries = std::make_shared<int>(100);
      // Looks for the dialog again at each turn of the event loop, at most 100 times. It refers to
      // local variables, which is possible because BrowseForFolder does not return while the
      // dialog is open.
      std::function<void()> poll = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QFileDialog*>(w);
          if (!dialog || !dialog->isVisible()) continue;
          found = true;
          for (const auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::Accept,
                                   QFileDialog::Reject})
            labels[label] = dialog->labelText(label).toStdString();
          // newFolderButton is the name of the button inside Qt's own dialog. A native dialog of
          // the desktop would have no such child.
          if (auto* button = dialog->findChild<QToolButton*>("newFolderButton"))
            newFolderTip = button->toolTip().toStdString();
          if (accept) {
            dialog->selectFile(chosen);
            // accept() is protected in QFileDialog and public in QDialog. The call through the
            // base class still reaches QFileDialog's version, because the method is virtual.
            static_cast<QDialog*>(dialog)->accept();  // what Kiezen does
          } else {
            dialog->reject();
          }
          return;
        }
        if (--*tries > 0) QTimer::singleShot(0, poll);
      };
      QTimer::singleShot(0, poll);
      // Blocks until the polling above has accepted or rejected the dialog, so all results are in
      // place when it returns.
      const std::optional<QString> result =
          BrowseForFolder(QStringLiteral("Selecteer de doelmap"), start);

      ASSERT_TRUE(found);
      EXPECT_EQ(labels[QFileDialog::LookIn], "Zoeken in:");
      EXPECT_EQ(labels[QFileDialog::FileName], "Map:");
      EXPECT_EQ(labels[QFileDialog::Accept], "&Kiezen");
      EXPECT_EQ(labels[QFileDialog::Reject], "Annuleren");
      // The tooltip is one of Qt's own texts and is Dutch only with the translation. The four
      // labels above must be Dutch either way.
      if (translated) {
        EXPECT_EQ(newFolderTip, "Nieuwe map aanmaken");
      }
      if (accept)
        EXPECT_EQ(result, chosen);
      else
        EXPECT_EQ(result, std::nullopt);
      if (translation) {
        QCoreApplication::removeTranslator(translation);
        delete translation;
      }
    }
  }
  SetDialogSeam(real);
}

// A message shows its text as written, also when part of it (a folder name, say) looks like
// markup.
TEST(RealMessageBoxes, ShowTheirTextAsWrittenEvenWhenItLooksLikeMarkup) {
  const DialogSeam real = SetDialogSeam(DialogSeam{});
  // With Qt's automatic text format these tags would be taken as markup and vanish from the
  // message.
  const QString text = QStringLiteral("<b>Map</b> /data/<i>oud</i> kan niet worden gelezen.");
  const struct {
    const char* what;
    std::function<void()> show;
    QMessageBox::StandardButton press;
  } cases[] = {
      {"message", [&] { ShowMessage(text, "DRAK", TMsgIcon::Error); }, QMessageBox::Ok},
      {"question", [&] { AskYesNo(text, "Bevestig", TMsgIcon::Warning); }, QMessageBox::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool found = false;
    // Starts as a value other than the expected one, so the check cannot pass without the box
    // having been read.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // Polls for the box and passes the remaining number of tries along as an argument. It captures
    // by reference, which holds because c.show() does not return before the box is answered.
    std::function<void(int)> answer = [&](int triesLeft) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        found = true;
        format = box->textFormat();
        shown = box->text();
        // Presses the button that ends this kind of box: OK for a message, No for a question.
        box->button(c.press)->click();
        return;
      }
      if (triesLeft > 0) QTimer::singleShot(0, [&answer, triesLeft] { answer(triesLeft - 1); });
    };
    QTimer::singleShot(0, [&answer] { answer(100); });
    c.show();
    ASSERT_TRUE(found);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
  }
  SetDialogSeam(real);
}

TEST_F(MainWindowTest, AFreshPopupReplacesTheOldOneAndHidingKeepsIt) {
  Open();
  test::PumpProbe pump;
  // Arm and Ran enclose a call to find out whether it let the event loop run, which keeps the
  // window painted during long work.
  pump.Arm();
  W->HidePopup();
  EXPECT_TRUE(pump.Ran());
  EXPECT_EQ(W->gbPopupPanel, nullptr) << "hiding before any popup creates none";

  // The message comes first and the title second, as the checks on the second popup show.
  W->CurrentPage()->ShowPopup("Installaties zoeken", "Momentje...");
  // A QPointer becomes null when its object is deleted, which makes the release of the old panel
  // visible below.
  QPointer<QFrame> first = W->gbPopupPanel;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentWidget(), W->PageHolder);
  // The panel is centred in the 645 by 316 holder: (645 - 441) / 2 = 102 and (316 - 222) / 2 = 47.
  EXPECT_EQ(first->geometry(), QRect(102, 47, 441, 222));
  EXPECT_EQ(W->lblPopupTitle->height(), 32);
  EXPECT_LT(W->lblPopupTitle->y(), W->lblPopupMessage->y());

  pump.Arm();
  W->CurrentPage()->ShowPopup("Tweede bericht", "Nog even");
  EXPECT_TRUE(pump.Ran());
  EXPECT_TRUE(first.isNull()) << "the old panel is released";
  ASSERT_EQ(W->PageHolder->findChildren<QFrame*>("gbPopupPanel").size(), 1);
  EXPECT_EQ(W->lblPopupTitle->text(), "Nog even");
  EXPECT_EQ(W->lblPopupMessage->text(), "Tweede bericht");
  // The point (322, 200) tested next lies inside the panel, which spans 102 to 543 across and 47
  // to 269 down. The topmost child there must belong to the popup.
  EXPECT_TRUE(W->gbPopupPanel->isVisible());
  // It lies above the page content.
  EXPECT_EQ(W->PageHolder->childAt(QPoint(322, 200))->parentWidget(), W->gbPopupPanel);

  W->CurrentPage()->HidePopup();
  // Hiding leaves the panel in place. It is replaced when the next popup is shown.
  ASSERT_NE(W->gbPopupPanel, nullptr);
  EXPECT_FALSE(W->gbPopupPanel->isVisible());
}

TEST_F(MainWindowTest, LongWorkShowsTheHourglassAndPutsTheCursorBack) {
  Open();
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    // Override cursors form a stack in Qt. Each object must take off exactly the cursor it put on,
    // so that the end of inner work leaves the hourglass of the outer work in place.
    ScopedHourglass outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      ScopedHourglass inner;
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the outer work still runs";
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, ProgressServicesShowSetAndHideTheBarAndPump) {
  Open();
  TfrmWizardBase* page = W->CurrentPage();
  test::PumpProbe pump;

  pump.Arm();
  page->ShowProgress();
  EXPECT_TRUE(pump.Ran());
  EXPECT_TRUE(W->ProgressBar->isVisible());

  pump.Arm();
  page->SetProgressRange(0, 1200);
  EXPECT_TRUE(pump.Ran());
  EXPECT_EQ(W->ProgressBar->minimum(), 0);
  EXPECT_EQ(W->ProgressBar->maximum(), 1200);
  // The range has to be set first, because QProgressBar ignores a value outside its range, and 300
  // lies beyond the default maximum of 100.
  page->SetProgressPosition(300);
  EXPECT_EQ(W->ProgressBar->value(), 300);

  pump.Arm();
  page->HideProgress();
  EXPECT_TRUE(pump.Ran());
  EXPECT_FALSE(W->ProgressBar->isVisible());
}

// Without a screen the program says in one line how to get one, instead of Qt aborting: with
// no display named at all, and with an X display whose server is not there.
TEST(StartUp, WithoutAReachableDisplayOneLineSaysHowToGetOne) {
  // The path is relative to the folder of the test program, so the build tree must keep the two in
  // this position.
  const QString program = QDir(QCoreApplication::applicationDirPath())
                              .absoluteFilePath(QStringLiteral("../src/app/drak"));
  if (!QFileInfo::exists(program))
    GTEST_SKIP() << "the program is not built: " << program.toStdString();
  // Looks for a display number without a server. An X server on this machine has a socket named X
  // plus its number in that folder, so the first number from 90 up without one is taken.
  int unused = 90;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused))) ++unused;

  const struct {
    const char* what;
    QString display;  // empty: no DISPLAY at all
    const char* says;
  } cases[] = {
      {"no display", QString(), "geen beeldscherm gevonden"},
      {"a display without server", QStringLiteral(":%1").arg(unused), "niet bereikbaar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three are removed, since any of them left over from the test run could give Qt another
    // way to start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(QString::fromLatin1(name));
    if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), c.display);
    // The home and configuration folders point into a temporary folder, so the started program
    // does not touch the settings of the user who runs the tests.
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
    QProcess drak;
    drak.setProcessEnvironment(env);
    drak.start(program, {});
    // False after 30 seconds and also when the program could not be started, so the checks below
    // are made on a finished process.
    ASSERT_TRUE(drak.waitForFinished(30000));
    // An abort inside Qt would end the process by a signal and show up as CrashExit. A normal exit
    // with code 1 shows that the program itself noticed the missing display.
    EXPECT_EQ(drak.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(drak.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(drak.readAllStandardError());
    // One line break in the whole error output means one line, without further messages from Qt.
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("xvfb-run"))) << err.toStdString();
  }
}

// An error that escapes an event handler is shown in a message box (an abort silently) and
// the event loop goes on, instead of the error unwinding out of it and ending the program.
TEST(DefaultErrorReport, AnErrorEscapingAHandlerIsShownAndDeliveryGoesOn) {
  AnsweredDialogs dialogs;
  // A receiver whose handler can be told to fail. It reacts to QEvent::User and leaves other
  // events to QObject.
  class TThrowing : public QObject {
   public:
    enum class Throw { None, Error, Abort } What = Throw::None;
    int Handled = 0;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      if (What == Throw::Error) throw std::runtime_error("De map kan niet worden gelezen.");
      if (What == Throw::Abort) throw EAbort();
      // Reached only when nothing was thrown, so the counter gives the deliveries that were
      // completed.
      ++Handled;
      return true;
    }
  } target;
  const struct {
    TThrowing::Throw what;
    bool result;
    std::vector<QString> messages;
  } cases[] = {
      {TThrowing::Throw::None, true, {}},
      {TThrowing::Throw::Error, false, {"De map kan niet worden gelezen."}},
      {TThrowing::Throw::Abort, false, {}},
  };
  for (const auto& c : cases) {
    dialogs.Messages.clear();
    target.What = c.what;
    QEvent event(QEvent::User);
    // Starts as the opposite of the expected result, so the comparison below holds only if
    // DeliverGuarded really returned a value.
    bool result = !c.result;
    ASSERT_NO_THROW(
        result = DeliverGuarded([&] { return QCoreApplication::sendEvent(&target, &event); }));
    EXPECT_EQ(result, c.result);
    // The error's text appears once, and the abort leaves the list empty. In both cases the result
    // is false, as for an event that was not handled.
    EXPECT_EQ(dialogs.Messages, c.messages);
  }
  target.What = TThrowing::Throw::None;
  QEvent again(QEvent::User);
  QCoreApplication::sendEvent(&target, &again);
  // Two deliveries were completed: the first case and the one just sent. The two that threw did
  // not count, and the receiver still works after them.
  EXPECT_EQ(target.Handled, 2);
}

}  // namespace
}  // namespace drak::ui
