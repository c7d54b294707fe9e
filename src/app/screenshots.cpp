// drak-screenshots: walks the real main window through every page on the offscreen platform
// and saves each page as a PNG file: drak-screenshots <folder>.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/install/LicenceReader.h"
#include "ui/AppConfig.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Style.h"

namespace {

// Lets queued work (a page's search started on entering) run to its end.
void Settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

QString FileNameFor(int index, const drak::ui::TfrmWizardBase* page) {
  QString name = QString::fromLatin1(page->metaObject()->className());
  name.remove(QStringLiteral("drak::ui::"));
  name.remove(QStringLiteral("TfrmWizard"));
  return QStringLiteral("%1-%2.png").arg(index, 2, 10, QLatin1Char('0')).arg(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto reader = drak::RunLicenceReaderIfAsked(argc, argv)) return *reader;
  if (argc != 2) {
    std::fprintf(stderr, "gebruik: drak-screenshots <map>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("DRAK"));
  drak::ui::InstallQtDutchTranslation();
  drak::ui::ApplyLook(app);
  drak::ui::ApplyRegionalSettings();
  drak::ui::LoadAppConfig();

  // Nothing may wait for a user: questions are answered No, messages go to stderr.
  drak::ui::DialogSeam seam;
  seam.askYesNo = [](const QString&, const QString&, drak::ui::TMsgIcon) { return false; };
  seam.showMessage = [](const QString& text, const QString&, drak::ui::TMsgIcon) {
    std::fprintf(stderr, "melding: %s\n", qPrintable(text));
  };
  seam.browseFolder = [](const QString&, const QString&) { return std::optional<QString>(); };
  drak::ui::SetDialogSeam(seam);

  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "drak-screenshots: kan de map %s niet maken\n", argv[1]);
    return 1;
  }

  drak::ui::TfrmMain window;
  window.show();
  std::set<int> saved;
  int failures = 0;
  auto save = [&](const QPixmap& picture, const QString& name) {
    const QString file = out.filePath(name);
    if (picture.save(file, "PNG")) {
      std::printf("%s\n", qPrintable(file));
    } else {
      std::fprintf(stderr, "drak-screenshots: kan %s niet schrijven\n", qPrintable(file));
      ++failures;
    }
  };

  auto shoot = [&] {
    Settle();
    window.ActionListUpdate();
    const int index = window.PageIndex();
    if (!saved.insert(index).second) return;
    save(window.grab(), FileNameFor(index, window.CurrentPage()));
  };

  // Welcome, choice, then each function's sequence from the choice page.
  shoot();
  window.GoNext();
  shoot();
  for (const int functie : {1, 3, 2}) {
    window.Globals().SetIntegerItem("Functie", functie);
    while (window.PageIndex() < static_cast<int>(window.Pages().size()) - 1) {
      window.GoNext();
      shoot();
    }
    while (window.PageIndex() > 1) window.GoPrevious();
  }
  // The popup panel and the progress bar as a run shows them, over the choice page (after
  // the work that the pages left queued, which has popups of its own).
  Settle();
  window.ShowPopup(QStringLiteral("Er wordt naar bestaande installaties gezocht..."),
                   QStringLiteral("Momentje..."));
  window.ShowProgress();
  window.SetProgressRange(0, 100);
  window.SetProgressPosition(40);
  Settle();
  save(window.grab(), QStringLiteral("12-PopupEnVoortgang.png"));

  // The end page after a restore that kept the replaced files.
  window.HideProgress();
  window.HidePopup();
  const QString dataFolder =
      QStringLiteral("/home/adviseur/.wine/drive_c/ProgramData/Quarn/Kantoor/Data/");
  window.Globals().SetIntegerItem("Functie", 2);
  window.Globals().SetStringItem("TargetFolder", dataFolder.toStdString());
  window.Globals().SetStringItem(
      "RestorePointFolder", (dataFolder + "DRAK-herstelpunt/2026-12-21 14.05.09/").toStdString());
  while (window.PageIndex() < static_cast<int>(window.Pages().size()) - 1) window.GoNext();
  Settle();
  window.ActionListUpdate();
  save(window.grab(), QStringLiteral("13-EindeNaHerstel.png"));

  // The close question as the user sees it: the real box, answered No once it is drawn.
  const drak::ui::DialogSeam answered = drak::ui::SetDialogSeam({});
  bool boxShown = false;
  std::function<void(int)> answer = [&](int triesLeft) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      boxShown = true;
      Settle();
      save(box->grab(), QStringLiteral("14-VraagAfsluiten.png"));
      box->button(QMessageBox::No)->click();
      return;
    }
    if (triesLeft > 0) QTimer::singleShot(10, [&answer, triesLeft] { answer(triesLeft - 1); });
  };
  QTimer::singleShot(0, [&answer] { answer(200); });
  window.actSluiten->trigger();
  drak::ui::SetDialogSeam(answered);
  if (!boxShown) {
    std::fprintf(stderr, "drak-screenshots: de vraag bij het afsluiten verscheen niet\n");
    ++failures;
  }

  if (saved.size() != window.Pages().size()) {
    std::fprintf(stderr, "drak-screenshots: %zu van de %zu pagina's bereikt\n", saved.size(),
                 window.Pages().size());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
