// The look of the wizard: font, palette, the "#" password echo, and the regional formats.
#pragma once

#include <QLocale>
#include <QString>

#include "core/DateTime.h"

class QApplication;
class QLineEdit;

namespace drak::ui {

// The colours of the look, shared by the main window's own painting.
namespace look {
inline constexpr unsigned kPanel = 0xDCE3EC;      // soft blue-grey panels
inline constexpr unsigned kPanelDark = 0x9AABBF;  // lines and edges
inline constexpr unsigned kContent = 0xFFFFFF;    // page content
inline constexpr unsigned kText = 0x1F2B3A;
inline constexpr unsigned kAccent = 0x3E6A99;     // selection, focus, links
inline constexpr unsigned kLinkHover = 0xD9480F;  // a link under the mouse
inline constexpr unsigned kProgress = 0x28D300;   // RGB (40, 211, 0)
}  // namespace look

// The font family used: Tahoma where it is installed, else a close sans-serif.
QString UiFontFamily();

// Sets style, palette and the 8 point font for the whole application.
void ApplyLook(QApplication& app);

// Shows '#' for every character of a password box (and switches it to password echo).
void UseHashPasswordEcho(QLineEdit* edit);

// The regional formats of a locale as core wants them: short date, long time without a time
// zone, the decimal and the time separator.
RegionalSettings RegionalFromLocale(const QLocale& locale);

// Reads the system's regional formats into core (SetRegional).
void ApplyRegionalSettings();

}  // namespace drak::ui
