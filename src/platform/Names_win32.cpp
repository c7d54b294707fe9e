// Usable names on Windows: the rules of Windows names.
#include "platform/Names.h"

namespace drak::platform {

bool IsUsableName(const std::string& name) { return IsWindowsName(name); }

}  // namespace drak::platform
