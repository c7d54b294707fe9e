// The tools unit: size texts, names, folders, and the inspection of Quarn data folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "platform/Platform.h"

namespace drak {

// ---- Small shared helpers ------------------------------------------------------------------

// Folder text with the platform's path delimiter at its end (unchanged when it has one).
std::string IncludeTrailingPathDelimiter(const std::string& folder);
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
// Creates a new run folder "DRAK-<pid>-XXXXXX" below the temporary folder (its parents when missing),
// unique and private to the user (mode 0700), so nobody else can have put a file or a link into
// it. Returns it with a trailing delimiter; throws EInOutError when it cannot be made.
std::string CreatePrivateRunFolder(const std::string& tempFolder);
// A shell special folder (CSIDL number) with a trailing delimiter; empty when the system has none.
std::string GetSpecialFolder(int csidl);
// Appends the names of the folder's entries (files too), leaving out hidden and system entries
// and "." / "..", in the order the file system gives them.
void ListSubfolderNames(std::vector<std::string>& list, const std::string& folder);
// True when every character is one of the 81 allowed file-name characters; "" is true.
bool IsValidFileName(const std::string& text);

// ---- Data-folder inspection ----------------------------------------------------------------

inline constexpr const char* kInvalidDataFolderMessage =
    "De opgegeven map is geen geldige Quarn data-map (er is geen Database of Rapport map "
    "gevonden)!";

bool IsDataFolder(const std::string& folder, bool foldersOnly);
bool ValidateDataFolder(const std::string& folder, bool foldersOnly);
// The first of folder, folder + "Data", folder + "../Data" that IsDataFolder accepts, with a
// trailing delimiter; empty when none does. (What the pages store when a folder is typed.)
std::string ResolveDataFolder(const std::string& folder, bool foldersOnly);

// The "LicentieNummer" values of "INSTELLINGENPAKKET" in "hypdatabase.mdb" (any letter case) of
// the folder, in row order, joined by ", ". Empty when the file is absent. Throws
// EDatabaseError with a clear Dutch message when the file cannot be read as that table.
std::string ReadLicenceNumbers(const std::string& databaseFolder);

// Appends folder + name for every entry matching mask (".", ".." where reported, hidden ones
// included); with recursive, descends depth-first into sub-folders not starting with "." and
// not named RECYCLED. Links to folders are listed but not followed.
void ListFiles(const std::string& folder, const std::string& mask, bool recursive,
               std::vector<std::string>& list);

struct FileInfo {
  FileTime time{};      // last-write time; the epoch value 0 when none
  std::int64_t size = 0;
  bool hasTime = false;
};
// Size and time of a file; zero for folders, "." and ".." and paths that cannot be found.
FileInfo GetFileInfo(const std::string& path);

struct FolderMeasure {
  std::int64_t totalSize = 0;
  std::int64_t entryCount = 0;
  FileTime newest{};
  bool hasNewest = false;
};
// Measures a tree; the hook is called after every entry.
FolderMeasure MeasureFolder(const std::string& folder, const std::function<void()>& hook = {});

}  // namespace drak
