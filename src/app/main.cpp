// DRAK, the Quarn Backup en Migratie Tool: program start.
#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#if defined(DRAK_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include "core/TempNames.h"
#include "core/Tools.h"
#include "ui/AppConfig.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Style.h"

namespace {

[[maybe_unused]] bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Why Qt would find no screen to open the window on (it would abort), or empty when there is
// one. A platform other than X or a Wayland display is taken at its word; an X display is
// tried, since a DISPLAY left over from another session names a server that is gone.
std::string MissingDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
  return {};
#else
  if (IsSet("QT_QPA_PLATFORM") && std::string(std::getenv("QT_QPA_PLATFORM")) != "xcb") return {};
  if (IsSet("WAYLAND_DISPLAY")) return {};
  if (!IsSet("DISPLAY")) return "geen beeldscherm gevonden (DISPLAY en WAYLAND_DISPLAY zijn leeg)";
#if defined(DRAK_HAVE_XCB)
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!reached)
    return std::string("het beeldscherm DISPLAY=") + std::getenv("DISPLAY") + " is niet bereikbaar";
#endif
  return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Run folders of earlier runs that were killed or lost their computer's power.
  drak::RemoveStaleRunFolders(drak::GetTempFolder());

  if (const std::string missing = MissingDisplay(); !missing.empty()) {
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
