// DRAK, the Quarn Backup en Migratie Tool: program start.
#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ui/AppConfig.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Style.h"

namespace {

// True when Qt has a screen to open the window on; without one it would abort.
bool HasDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "drak: geen beeldscherm gevonden (DISPLAY en WAYLAND_DISPLAY zijn leeg); "
                 "start het programma met 'xvfb-run -a bash scripts/run.sh' of zet "
                 "QT_QPA_PLATFORM=offscreen.\n");
    return 1;
  }

  QApplication app(argc, argv);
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
