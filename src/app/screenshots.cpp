// drak-screenshots: walks the real main window through every page on the offscreen platform
// and saves each page as a PNG file: drak-screenshots <folder>.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "ui/AppConfig.h"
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
  if (argc != 2) {
    std::fprintf(stderr, "gebruik: drak-screenshots <map>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("DRAK"));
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
  auto shoot = [&] {
    Settle();
    window.ActionListUpdate();
    const int index = window.PageIndex();
    if (!saved.insert(index).second) return;
    const QString file = out.filePath(FileNameFor(index, window.CurrentPage()));
    if (window.grab().save(file, "PNG")) {
      std::printf("%s\n", qPrintable(file));
    } else {
      std::fprintf(stderr, "drak-screenshots: kan %s niet schrijven\n", qPrintable(file));
      ++failures;
    }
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
  const QString popupFile = out.filePath(QStringLiteral("12-PopupEnVoortgang.png"));
  if (window.grab().save(popupFile, "PNG")) {
    std::printf("%s\n", qPrintable(popupFile));
  } else {
    ++failures;
  }

  if (saved.size() != window.Pages().size()) {
    std::fprintf(stderr, "drak-screenshots: %zu van de %zu pagina's bereikt\n", saved.size(),
                 window.Pages().size());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
