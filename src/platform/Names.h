// The rules of Windows names, on every system.
#pragma once

#include <string>

namespace drak::platform {

// True when Windows lets its programs create and open an entry of this name (one part of a
// path, UTF-8): not a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, also with an extension or blanks before it, in any letter case), not ending in a
// dot or a blank, and none of the characters <>:"/\|?* or a control character. Windows itself
// would quietly write "naam." to "naam" and "aux.txt" to a device.
bool IsWindowsName(const std::string& name);

}  // namespace drak::platform
