// The archive password: the configured prefix followed by the user's password, as 8-bit bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace drak {

// Both parts are UTF-8 texts; the result is their Windows-1252 bytes (characters that code page
// cannot hold become '?'). Backup and restore both build the password here; the restore keeps
// converting so, whatever the password, so that archives made before the check below still
// open.
inline std::string MakeArchivePassword(const std::string& prefix, const std::string& userPassword) {
  return platform::Utf8ToWindows1252(prefix) + platform::Utf8ToWindows1252(userPassword);
}

// The characters of a UTF-8 password that the archive password cannot hold (they would all
// become '?', so "пароль" and "日本語" would open each other's backups), each once, in the
// order of their first appearance. A byte that is no part of well-formed UTF-8 is given as
// "\xNN".
std::vector<std::string> PasswordCharactersOutsideCodePage(const std::string& password);

// The Dutch message that refuses such a password, naming those characters; empty when every
// character can be used. The backup run refuses with it, and a page may show it early.
std::string PasswordCodePageProblem(const std::string& password);

}  // namespace drak
