// Quarn data folders: recognising and resolving them, and measuring a folder tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace drak {

namespace zip {
class TFolderListing;
}

// Said when a chosen folder is no data folder.
inline constexpr const char* kInvalidDataFolderMessage =
    "De opgegeven map is geen geldige Quarn data-map (er is geen Database of Rapport map "
    "gevonden)!";

bool IsDataFolder(const std::string& folder, bool foldersOnly);
bool ValidateDataFolder(const std::string& folder, bool foldersOnly);
// The first of folder, folder + "Data", folder + "../Data" that IsDataFolder accepts, with a
// trailing delimiter; empty when none does. (What the pages store when a folder is typed.)
std::string ResolveDataFolder(const std::string& folder, bool foldersOnly);

// Appends folder + name for every entry matching mask (".", ".." where reported, hidden ones
// included); with recursive, descends depth-first into sub-folders not starting with "." and
// not named RECYCLED, the way MeasureFolder walks. A link to a folder is entered like a folder,
// unless it leads to a folder on the current path.
void ListFiles(const std::string& folder, const std::string& mask, bool recursive,
               std::vector<std::string>& list);

struct FileInfo {
  FileTime time{};  // last-write time; the epoch value 0 when none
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
// The same measure from a reading of the tree made just before, without reading it again.
FolderMeasure MeasureFolder(const zip::TFolderListing& listing);

}  // namespace drak
