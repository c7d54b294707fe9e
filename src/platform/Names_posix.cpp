// Usable names on POSIX: whatever the file system takes.
#include "platform/Names.h"

namespace drak::platform {

bool IsUsableName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace drak::platform
