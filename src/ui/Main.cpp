// TfrmMain: the main window of the wizard.
#include "ui/Main.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/Cursor.h"
#include "platform/Platform.h"
#include "ui/Dialogs.h"
#include "ui/Style.h"
#include "ui/Utility.h"
#include "ui/Widgets.h"
#include "ui/wizard/FunctieKeuze.h"
#include "ui/wizard/Klaar.h"
#include "ui/wizard/Welkom.h"
#include "ui/wizard/backup/Process.h"
#include "ui/wizard/backup/SelectSource.h"
#include "ui/wizard/backup/SelectTarget.h"
#include "ui/wizard/backup/Start.h"
#include "ui/wizard/migrate/Start.h"
#include "ui/wizard/restore/Process.h"
#include "ui/wizard/restore/SelectSourceBackup.h"
#include "ui/wizard/restore/Start.h"
#include "ui/wizard/restore/TargetInstallation.h"

// The resources of a static library are registered by hand.
static void InitDrakResources() { Q_INIT_RESOURCE(drak); }

namespace drak::ui {

namespace {

constexpr int kClientWidth = 645;
constexpr int kClientHeight = 513;
constexpr int kBannerHeight = 102;
constexpr int kTitleHeight = 35;
constexpr int kPageHeight = 316;
constexpr int kProgressHeight = 22;
constexpr int kButtonBarHeight = 38;

// SetProgressPosition pumps messages at most this often.
constexpr std::uint32_t kProgressPumpInterval = 25;

// The tick count of the last pump done by SetProgressPosition; 0 until the first one. Kept for
// the whole run of the program, so a second run on the same window follows the same rule.
std::uint32_t LastPumpTick = 0;

std::function<std::uint32_t()>& TickSource() {
  static std::function<std::uint32_t()> tick;
  return tick;
}

std::uint32_t Tick() { return TickSource() ? TickSource()() : platform::TickCount(); }

// Sets a flag for its lifetime; it is clear again also when an error passes.
class TScopedFlag {
 public:
  explicit TScopedFlag(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TScopedFlag() { FFlag = false; }
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

 private:
  bool& FFlag;
};

// Runs an event handler; what escapes it goes to the application's default error report.
template <typename F>
void Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("Er is een onbekende fout opgetreden."));
  }
}

// The banner: the artwork at the top left, white beside it, a line along the bottom edge.
class TBanner : public QWidget {
 public:
  explicit TBanner(QWidget* parent)
      : QWidget(parent), FPicture(QStringLiteral(":/drak/banner.png")) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawPixmap(0, 0, FPicture);
    p.setPen(QColor::fromRgb(look::kPanelDark));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
  }

 private:
  QPixmap FPicture;
};

QFrame* CreatePanel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setGeometry(geometry);
  return panel;
}

// The twelve pages of the wizard, in the order the user meets them.
std::vector<TfrmWizardBase*> CreateWizardPages(QWidget* owner) {
  return {new TfrmWizardWelkom(owner),
          new TfrmWizardFunctieKeuze(owner),
          new TfrmWizardBackupStart(owner),
          new TfrmWizardBackupSelectSource(owner),
          new TfrmWizardBackupSelectTarget(owner),
          new TfrmWizardBackupProcess(owner),
          new TfrmWizardMigrateStart(owner),
          new TfrmWizardRestoreStart(owner),
          new TfrmWizardRestoreTargetInstallation(owner),
          new TfrmWizardRestoreSelectSourceBackup(owner),
          new TfrmWizardRestoreProcess(owner),
          new TfrmWizardEinde(owner)};
}

// The cursor that core sets around long work: the hourglass as an override cursor.
void InstallCursorHooks() {
  static bool hourglass = false;
  SetCursorHooks({[] { return hourglass ? TCursor::Hourglass : TCursor::Default; },
                  [](TCursor c) {
                    const bool want = c == TCursor::Hourglass;
                    if (want == hourglass) return;
                    hourglass = want;
                    if (want)
                      QApplication::setOverrideCursor(Qt::WaitCursor);
                    else
                      QApplication::restoreOverrideCursor();
                  }});
}

}  // namespace

void SetProgressTickSource(std::function<std::uint32_t()> tick) { TickSource() = std::move(tick); }

TfrmMain::TfrmMain(PageFactory pages, QWidget* parent) : QWidget(parent) {
  setObjectName("frmMain");
  InitDrakResources();
  FormCreate(pages ? pages : PageFactory(CreateWizardPages));
}

TfrmMain::~TfrmMain() {
  // The pages go first, each with its own content panel, then the store.
  if (FCurrentPage) FCurrentPage->gbContent->setParent(FCurrentPage);
  FCurrentPage = nullptr;
  FreePopupPanel();
  for (TfrmWizardBase* page : FPages) delete page;
  FPages.clear();
  if (WizardHost() == this) SetWizardHost(nullptr);
}

void TfrmMain::FormCreate(const PageFactory& pages) {
  CreateControls();
  SetWizardHost(this);
  InstallCursorHooks();

  FCurrentPage = nullptr;
  FGlobals = std::make_unique<TGlobals>();
  FPages.clear();
  BuildPages(pages);
  InitNavigation();
  gbPopupPanel = nullptr;
  setWindowTitle(QStringLiteral("Quarn Backup en Migratie Tool - v") +
                 TUtility::GetFileVersionString(TUtility::ProgramFileName(), 0));

  // The enabled states follow the page whenever the application has nothing else to do.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmMain::ActionListUpdate);
  ActionListUpdate();
}

void TfrmMain::CreateControls() {
  // A fixed-size dialog frame: title bar with a close box, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  int top = 0;
  cxImage1 = new TBanner(this);
  cxImage1->setObjectName("cxImage1");
  cxImage1->setGeometry(0, top, kClientWidth, kBannerHeight);
  top += kBannerHeight;

  cxGroupBox1 = CreatePanel(this, "cxGroupBox1", QRect(0, top, kClientWidth, kTitleHeight));
  lblTitel = new TElidedLabel(cxGroupBox1);
  lblTitel->setObjectName("lblTitel");
  lblTitel->setGeometry(3, 3, kClientWidth - 6, kTitleHeight - 6);
  lblTitel->setAlignment(Qt::AlignCenter);
  lblTitel->setAttribute(Qt::WA_TranslucentBackground);
  QFont titleFont = font();
  titleFont.setBold(true);
  titleFont.setPixelSize(16);
  lblTitel->setFont(titleFont);
  top += kTitleHeight;

  PageHolder = CreatePanel(this, "PageHolder", QRect(0, top, kClientWidth, kPageHeight));
  PageHolder->setFixedSize(kClientWidth, kPageHeight);
  PageHolder->setAutoFillBackground(true);
  PageHolder->setBackgroundRole(QPalette::Base);
  top += kPageHeight;

  cxGroupBox3 = CreatePanel(this, "cxGroupBox3", QRect(0, top, kClientWidth, kProgressHeight));
  ProgressBar = new QProgressBar(cxGroupBox3);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(2, 2, kClientWidth - 4, kProgressHeight - 4);
  ProgressBar->setTextVisible(false);
  ProgressBar->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid #9AABBF; border-radius: 2px;"
                     " background: #FFFFFF; }"
                     "QProgressBar::chunk { background-color: rgb(40, 211, 0); }"));
  ProgressBar->hide();
  top += kProgressHeight;

  cxGroupBox2 = CreatePanel(this, "cxGroupBox2", QRect(0, top, kClientWidth, kButtonBarHeight));

  actVolgende = new QAction(QStringLiteral("Volgende"), this);
  actVolgende->setObjectName("actVolgende");
  actVorige = new QAction(QStringLiteral("Vorige"), this);
  actVorige->setObjectName("actVorige");
  actSluiten = new QAction(QStringLiteral("Sluiten"), this);
  actSluiten->setObjectName("actSluiten");
  connect(actVolgende, &QAction::triggered, this, [this] { actVolgendeExecute(); });
  connect(actVorige, &QAction::triggered, this, [this] { actVorigeExecute(); });
  connect(actSluiten, &QAction::triggered, this, [this] { actSluitenExecute(); });

  btnVorige = CreateButton(actVorige, "btnVorige", 402);
  btnVolgende = CreateButton(actVolgende, "btnVolgende", 483);
  btnSluiten = CreateButton(actSluiten, "btnSluiten", 564);
}

QPushButton* TfrmMain::CreateButton(QAction* action, const char* name, int left) {
  auto* button = new QPushButton(action->text(), cxGroupBox2);
  button->setObjectName(name);
  button->setGeometry(left, 6, 75, 25);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setEnabled(action->isEnabled());
  // The button shows its action; pressing it executes the action.
  connect(action, &QAction::changed, button, [button, action] {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
  });
  connect(button, &QPushButton::clicked, this, [this, action] { ExecuteAction(action); });
  return button;
}

void TfrmMain::BuildPages(const PageFactory& pages) {
  for (TfrmWizardBase* page : pages(this)) {
    page->setParent(this);
    page->hide();
    FPages.push_back(page);
  }
  for (TfrmWizardBase* page : FPages) {
    page->Globals = FGlobals.get();
    page->InitPage();
  }
}

void TfrmMain::InitNavigation() {
  FPageIndex = -1;
  if (!FPages.empty()) ShowCurrentPage(0);
}

void TfrmMain::ShowCurrentPage(int index) {
  if (FCurrentPage) FCurrentPage->gbContent->setParent(FCurrentPage);
  FPageIndex = index;
  FCurrentPage = FPages[static_cast<std::size_t>(index)];
  QFrame* content = FCurrentPage->gbContent;
  content->setParent(PageHolder);
  content->setGeometry(PageHolder->rect());
  content->show();
  if (gbPopupPanel && gbPopupPanel->isVisible()) gbPopupPanel->raise();
  // The content joined the window's focus chain at its end; the bar keeps its own order.
  setTabOrder(btnSluiten, btnVolgende);
  setTabOrder(btnVolgende, btnVorige);
  lblTitel->setText(FCurrentPage->Caption());
}

void TfrmMain::GoNext() {
  const int last = static_cast<int>(FPages.size()) - 1;
  if (FPageIndex >= last) return;  // nothing after the last page
  if (FCurrentPage) FCurrentPage->LeavePage();
  int index = FPageIndex + 1;
  while (index < last && FPages[static_cast<std::size_t>(index)]->SkipPage()) ++index;
  ShowCurrentPage(index);
  FCurrentPage->EnterPage();
}

void TfrmMain::GoPrevious() {
  if (FPageIndex <= 0) return;  // nothing before the first page
  if (FCurrentPage) {
    const TScopedFlag backward(FLeavingBackward);
    FCurrentPage->LeavePage();
  }
  int index = FPageIndex - 1;
  while (index > 0 && FPages[static_cast<std::size_t>(index)]->SkipPage()) --index;
  ShowCurrentPage(index);
  FCurrentPage->EnterPage();
}

void TfrmMain::ActionListUpdate() {
  if (!FCurrentPage || FUpdating) return;
  FUpdating = true;
  try {
    const int last = static_cast<int>(FPages.size()) - 1;
    actVorige->setEnabled(FCurrentPage->CanPrevious());
    actVolgende->setEnabled(FCurrentPage->CanNext() && FPageIndex < last);
    actSluiten->setEnabled(FCurrentPage->CanClose());
  } catch (const std::exception& e) {
    // Runs at every idle moment: a message box here would come back at once.
    qWarning("DRAK: action update failed: %s", e.what());
  }
  FUpdating = false;
}

void TfrmMain::ExecuteAction(QAction* action) {
  ActionListUpdate();
  if (action->isEnabled()) action->trigger();
}

void TfrmMain::actVolgendeExecute() {
  Guarded([this] { GoNext(); });
}

void TfrmMain::actVorigeExecute() {
  Guarded([this] { GoPrevious(); });
}

void TfrmMain::actSluitenExecute() { RequestClose(); }

void TfrmMain::ExecuteNext() { ExecuteAction(actVolgende); }

void TfrmMain::FormCloseQuery(bool& CanClose) {
  CanClose = false;
  if (!AskYesNo(QStringLiteral("Wilt u de Migratie & Backup Tool afsluiten?"),
                QStringLiteral("Bevestig"), TMsgIcon::Question))
    return;
  CanClose = FCurrentPage ? FCurrentPage->CanClose() : true;
}

void TfrmMain::RequestClose() {
  // One question at a time: a request that arrives while it is open is answered by it.
  if (FCloseQuestionOpen) return;
  bool canClose = false;
  {
    const TScopedFlag open(FCloseQuestionOpen);
    Guarded([this, &canClose] { FormCloseQuery(canClose); });
  }
  if (!canClose) return;
  const TScopedFlag allowed(FCloseAllowed);
  close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (FCloseAllowed) {
    event->accept();
    return;
  }
  // A request from outside (the close box, Alt+F4, the window system, close()) is refused
  // here and asked afterwards. While a close event is being handled, Qt takes any further
  // close request of the window system as granted, so the question must not be open inside
  // this handler.
  event->ignore();
  if (FCloseQuestionOpen || FCloseRequestPosted) return;
  FCloseRequestPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FCloseRequestPosted = false;
        RequestClose();
      },
      Qt::QueuedConnection);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Esc presses the Sluiten button.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    ExecuteAction(actSluiten);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmMain::ProcessMessages() {
  // The buttons show the page's answers also while it works and pumps.
  ActionListUpdate();
  QCoreApplication::processEvents();
}

void TfrmMain::ShowProgress() {
  ProgressBar->show();
  ProcessMessages();
}

void TfrmMain::HideProgress() {
  ProgressBar->hide();
  ProcessMessages();
}

namespace {
int ToBarValue(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::llround(std::clamp(v, lo, hi)));
}
}  // namespace

void TfrmMain::SetProgressRange(double Min, double Max) {
  ProgressBar->setMinimum(ToBarValue(Min));
  ProgressBar->setMaximum(ToBarValue(Max));
  ProcessMessages();
}

void TfrmMain::SetProgressPosition(double Value) {
  // Positions outside the range are taken as its nearest end.
  ProgressBar->setValue(
      std::clamp(ToBarValue(Value), ProgressBar->minimum(), ProgressBar->maximum()));
  if (LastPumpTick != 0 &&
      static_cast<std::uint32_t>(Tick() - LastPumpTick) < kProgressPumpInterval)
    return;
  ProcessMessages();
  LastPumpTick = Tick();
}

void TfrmMain::CreatePopupPanel() {
  if (gbPopupPanel) return;
  gbPopupPanel = new QFrame(PageHolder);
  gbPopupPanel->setObjectName("gbPopupPanel");
  gbPopupPanel->hide();
  gbPopupPanel->setGeometry(102, 47, 441, 222);
  gbPopupPanel->setFrameShape(QFrame::StyledPanel);
  gbPopupPanel->setFrameShadow(QFrame::Raised);
  gbPopupPanel->setAutoFillBackground(true);
  gbPopupPanel->setBackgroundRole(QPalette::Window);

  auto* layout = new QVBoxLayout(gbPopupPanel);
  layout->setContentsMargins(gbPopupPanel->frameWidth(), gbPopupPanel->frameWidth(),
                             gbPopupPanel->frameWidth(), gbPopupPanel->frameWidth());
  layout->setSpacing(0);
  lblPopupTitle = new QLabel(gbPopupPanel);
  lblPopupTitle->setObjectName("lblPopupTitle");
  lblPopupTitle->setAlignment(Qt::AlignCenter);
  lblPopupTitle->setFixedHeight(32);
  lblPopupMessage = new QLabel(gbPopupPanel);
  lblPopupMessage->setObjectName("lblPopupMessage");
  lblPopupMessage->setAlignment(Qt::AlignCenter);
  layout->addWidget(lblPopupTitle);
  layout->addWidget(lblPopupMessage, 1);
}

void TfrmMain::FreePopupPanel() {
  if (!gbPopupPanel) return;
  gbPopupPanel->hide();
  delete lblPopupMessage;
  lblPopupMessage = nullptr;
  delete lblPopupTitle;
  lblPopupTitle = nullptr;
  delete gbPopupPanel;
  gbPopupPanel = nullptr;
}

void TfrmMain::ShowPopup(const QString& Message, const QString& Title) {
  FreePopupPanel();
  CreatePopupPanel();
  lblPopupTitle->setText(Title);
  lblPopupMessage->setText(Message);
  gbPopupPanel->show();
  gbPopupPanel->raise();
  ProcessMessages();
}

void TfrmMain::HidePopup() {
  if (gbPopupPanel) gbPopupPanel->hide();
  ProcessMessages();
}

}  // namespace drak::ui
