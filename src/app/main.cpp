// DRAK, the Quarn Backup en Migratie Tool: program start.
#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <exception>
#include <string>

#include "app/Display.h"
#include "core/files/TempNames.h"
#include "core/install/LicenceReader.h"
#include "core/Tools.h"
#include "ui/AppConfig.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Style.h"

int main(int argc, char** argv) {
  // Started by itself to read a product database (the licence numbers): no window, no Qt.
  if (const auto reader = drak::RunLicenceReaderIfAsked(argc, argv)) return *reader;
  // Run folders of earlier runs that were killed or lost their computer's power.
  drak::RemoveStaleRunFolders(drak::GetTempFolder());

  if (const std::string missing = drak::app::MissingDisplay(); !missing.empty()) {
    std::fprintf(stderr,
                 "drak: %s; start het programma met 'xvfb-run -a bash scripts/run.sh' of zet "
                 "QT_QPA_PLATFORM=offscreen.\n",
                 missing.c_str());
    return 1;
  }

  drak::ui::TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("DRAK"));
  drak::ui::ApplyLook(app);
  drak::ui::ApplyRegionalSettings();
  const std::string warning = drak::ui::LoadAppConfig();

  try {
    drak::ui::TfrmMain window;
    window.show();
    if (!warning.empty()) {
      // Shown once, over the window, as soon as the message loop runs.
      QMetaObject::invokeMethod(
          &window,
          [warning] {
            drak::ui::ShowMessage(QString::fromStdString(warning), QStringLiteral("Waarschuwing"),
                                  drak::ui::TMsgIcon::Warning);
          },
          Qt::QueuedConnection);
    }
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drak: %s\n", e.what());
    drak::ui::ShowException(e);
    return 1;
  }
}
