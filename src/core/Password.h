// The archive password: the configured prefix followed by the user's password, as 8-bit bytes.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace drak {

// Both parts are UTF-8 texts; the result is their Windows-1252 bytes (characters that code page
// cannot hold become '?'). Backup and restore both build the password here.
inline std::string MakeArchivePassword(const std::string& prefix, const std::string& userPassword) {
  return platform::Utf8ToWindows1252(prefix) + platform::Utf8ToWindows1252(userPassword);
}

}  // namespace drak
