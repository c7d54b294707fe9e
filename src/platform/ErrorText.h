// Dutch descriptions of the system's error numbers, for the messages a user reads: the system's
// own texts are in the system's language (English on most Linux systems and under Wine).
#pragma once

#include <string>

namespace drak::platform {

// A short Dutch description of an error number (errno on POSIX, GetLastError on Windows),
// written to follow "... kan niet worden geopend (" in a message; a number without a text of
// its own gives "systeemfout N".
std::string DutchErrorText(int code);

}  // namespace drak::platform
