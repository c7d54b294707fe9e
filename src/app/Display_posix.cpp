// The display check on POSIX: an X display that answers, a Wayland display, or another Qt
// platform named by QT_QPA_PLATFORM.
#include <cstdlib>

#if defined(DRAK_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include "app/Display.h"

namespace drak::app {

namespace {

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

// A platform other than X or a Wayland display is taken at its word; an X display is tried,
// since a DISPLAY left over from another session names a server that is gone.
std::string MissingDisplay() {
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
}

}  // namespace drak::app
