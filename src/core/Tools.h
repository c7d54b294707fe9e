// Small shared tools: size texts, names and letter case, the temporary, special and run folders,
// the computer's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "platform/Platform.h"

namespace drak {

// ---- Small shared helpers ------------------------------------------------------------------

// Folder text with the platform's path delimiter at its end (unchanged when it has one).
std::string IncludeTrailingPathDelimiter(const std::string& folder);
// The folder part of a path up to and with its last delimiter ('/' or this system's own); ""
// when the path has none.
std::string ExtractFilePath(const std::string& path);
// The last name of a path, after its last delimiter ('/' or this system's own); the whole text
// when the path has none.
std::string ExtractFileName(const std::string& path);
// A path as this system's users write it: on Windows every '/' turned into '\', elsewhere
// unchanged. Paths shown to the user and written into the manifest go through this, so that a
// folder typed as "C:/Backup" does not come back as "C:/Backup\Backup Quarn.zip".
std::string ToNativeSeparators(std::string path);
// ASCII letters a..z upper-cased, everything else unchanged.
std::string UpperAscii(std::string text);
// Two names compared by upper-casing a..z only.
bool SameTextAscii(const std::string& a, const std::string& b);

// ---- Utility functions ---------------------------------------------------------------------

// "%d b", "%.1f KB", "%.1f MB" or "%.1f GB" with the regional decimal separator. Takes a 64-bit
// count: over the signed 32-bit range the text is that of the 32-bit rule; beyond it the GB
// form goes on ("5,0 GB").
std::string SizeToText(std::int64_t n, const RegionalSettings& rs = Regional());

std::string GetLocalComputerName();
// The user's temporary folder with a trailing delimiter.
std::string GetTempFolder();
// Creates a new run folder "DRAK-<pid>-XXXXXX" below the temporary folder (its parents when
// missing), unique and private to the user (mode 0700), so nobody else can have put a file or a
// link into it. Returns it with a trailing delimiter; throws EInOutError when it cannot be made.
std::string CreatePrivateRunFolder(const std::string& tempFolder);
// A shell special folder (CSIDL number) with a trailing delimiter; empty when the system has none.
std::string GetSpecialFolder(int csidl);
// Appends the names of the folder's entries (files too), leaving out hidden and system entries
// and "." / "..", in the order the file system gives them.
void ListSubfolderNames(std::vector<std::string>& list, const std::string& folder);
// True when every character is one of the 81 allowed file-name characters; "" is true.
bool IsValidFileName(const std::string& text);

}  // namespace drak
