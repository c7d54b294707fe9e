// Data-folder inspection: the layout test, folder listings and the measuring of a tree.
#include "core/install/DataFolder.h"

#include <functional>
#include <utility>
#include <vector>

#include "core/Cursor.h"
#include "core/Tools.h"
#include "core/zip/ZipEntryList.h"
#include "platform/File.h"

namespace drak {

namespace {

using platform::PathDelim;

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Folder recursion follows the enumeration: names that begin with "." and RECYCLED are not
// entered.
bool Descends(const std::string& name) {
  return name[0] != '.' && !SameTextAscii(name, "RECYCLED");
}

// Size and time of an entry, as GetFileInfo gives them, looked up relative to its folder.
// Folders (also through a link) and "." / ".." give nothing.
bool SizeAndTime(const platform::Folder& dir, const platform::FolderEntry& e, std::int64_t& size,
                 FileTime& time) {
  if (IsDotEntry(e.name) || e.kind == platform::EntryKind::Folder) return false;
  platform::EntryInfo info;
  if (!dir.Query(e.name, info, platform::Links::Followed)) {
    // A dangling link: the entry exists, its target does not.
    if (!dir.Query(e.name, info)) return false;
    size = 0;
    time = info.modified;
    return true;
  }
  if (info.kind == platform::EntryKind::Folder) return false;
  size = info.size;
  time = info.modified;
  return true;
}

// A folder by what it is on disk, so that two spellings or a link name the same one.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t fileId = 0;
  bool operator==(const FolderId&) const = default;
};

// The walk that ListFiles and MeasureFolder share, and with them what a backup stores: every
// entry of the folder, then each sub-folder in enumeration order. A link to a folder is entered
// like a folder; a folder (linked or not) that is already on the current path is listed but not
// entered again, so a link to a folder above ends instead of looping.
class TreeWalk {
 public:
  // Called for every entry ("." and ".." too, where the system reports them) with its folder.
  using Visit = std::function<void(const std::string& folder, const platform::Folder& dir,
                                   const platform::FolderEntry& e)>;

  explicit TreeWalk(Visit visit, bool recursive)
      : FVisit(std::move(visit)), FRecursive(recursive) {}

  void Run(const std::string& folder) { Walk(IncludeTrailingPathDelimiter(folder)); }

 private:
  void Walk(const std::string& f) {
    std::vector<std::string> subfolders;
    {
      platform::Folder dir;
      if (!dir.Open(f)) return;  // missing or unreadable: nothing listed, nothing fails
      platform::EntryInfo self;
      if (!dir.Query(".", self)) return;
      FPath.push_back({self.device, self.fileId});
      platform::FolderEntry e;
      while (dir.Next(e, true)) {
        FVisit(f, dir, e);
        if (FRecursive && Descends(e.name) && EntersFolder(dir, e)) subfolders.push_back(e.name);
      }
    }
    for (const auto& name : subfolders) Walk(f + name + PathDelim);
    FPath.pop_back();
  }

  // A folder, or a link to one, that is not on the current path.
  bool EntersFolder(const platform::Folder& dir, const platform::FolderEntry& e) const {
    if (e.kind == platform::EntryKind::File || e.kind == platform::EntryKind::Other) return false;
    platform::EntryInfo info;
    if (!dir.Query(e.name, info, platform::Links::Followed) ||
        info.kind != platform::EntryKind::Folder)
      return false;
    const FolderId id{info.device, info.fileId};
    if (id.fileId == 0) return true;  // the file system does not say
    for (const auto& onPath : FPath)
      if (onPath == id) return false;
    return true;
  }

  Visit FVisit;
  bool FRecursive;
  std::vector<FolderId> FPath;
};

void ListFilesIn(const std::string& folder, const std::string& mask, bool recursive,
                 std::vector<std::string>& list) {
  TreeWalk walk(
      [&](const std::string& f, const platform::Folder&, const platform::FolderEntry& e) {
        if (zip::MatchesMask(mask, e.name)) list.push_back(f + e.name);
      },
      recursive);
  walk.Run(folder);
}

// The measuring walk: the entries ListFiles(folder, "*.*", true) would list, in the same order
// of visiting, each looked up once relative to its open folder.
void MeasureIn(const std::string& folder, FolderMeasure& m, const std::function<void()>& hook) {
  TreeWalk walk(
      [&](const std::string&, const platform::Folder& dir, const platform::FolderEntry& e) {
        ++m.entryCount;
        std::int64_t size = 0;
        FileTime time{};
        if (SizeAndTime(dir, e, size, time)) {
          m.totalSize += size;
          if (!m.hasNewest || time > m.newest) {
            m.newest = time;
            m.hasNewest = true;
          }
        }
        if (hook) hook();
      },
      true);
  walk.Run(folder);
}

// MeasureIn over a listing: the same entries, sizes and times, and the same folders entered.
void MeasureNode(const zip::TListedNode& folder, FolderMeasure& m) {
  for (const zip::TListedNode& c : folder.children) {
    ++m.entryCount;
    if (c.dot || c.kind == platform::EntryKind::Folder || c.target == platform::EntryKind::Folder)
      continue;
    // A dangling link counts with no size and its own time.
    if (c.target == platform::EntryKind::None && c.kind != platform::EntryKind::Link) continue;
    m.totalSize += c.size;
    if (!m.hasNewest || c.modified > m.newest) {
      m.newest = c.modified;
      m.hasNewest = true;
    }
  }
  for (const zip::TListedNode& c : folder.children)
    if (c.entered && !c.dot && Descends(c.name)) MeasureNode(c, m);
}

bool StatIs(const std::string& path, bool folder) {
  platform::EntryInfo info;
  if (!platform::QueryEntry(path, info, platform::Links::Followed)) return false;
  return (info.kind == platform::EntryKind::Folder) == folder;
}

// The path of parent's entry `name` when it is a folder (or a file), or empty. The layout is
// tested ignoring letter case, as it is on the system the product comes from; the exact
// spelling is tried first.
std::string FindEntry(const std::string& parent, const std::string& name, bool folder) {
  if (StatIs(parent + name, folder)) return parent + name;
  const auto found = platform::FindNameIgnoringCase(parent, name);
  if (found && StatIs(parent + *found, folder)) return parent + *found;
  return {};
}

}  // namespace

bool IsDataFolder(const std::string& folder, bool foldersOnly) {
  if (folder.empty()) return false;
  const std::string d = IncludeTrailingPathDelimiter(folder);
  if (!StatIs(d, true)) return false;
  std::string database;
  for (const char* sub : {"Database", "Etc", "Layout", "Rapport"}) {
    const std::string found = FindEntry(d, sub, true);
    if (found.empty()) return false;
    if (database.empty()) database = IncludeTrailingPathDelimiter(found);
  }
  if (foldersOnly) return true;
  for (const char* file :
       {"HypDatabase.mdb", "KantoorDatabase.mdb", "HypMaatschappijdb.mdb", "Info.mdb"})
    if (FindEntry(database, file, false).empty()) return false;
  return true;
}

std::string ResolveDataFolder(const std::string& folder, bool foldersOnly) {
  if (folder.empty()) return {};
  const std::string d = IncludeTrailingPathDelimiter(folder);
  const std::string candidates[] = {d, d + "Data" + PathDelim,
                                    d + ".." + PathDelim + "Data" + PathDelim};
  for (const auto& c : candidates) {
    if (!IsDataFolder(c, foldersOnly)) continue;
    // "X/Bin/../Data/" is handed on as "X/Data/" when both name the same folder (they do not
    // when Bin is a link).
    const std::string plain = platform::NormalPath(c);
    if (plain != c && platform::SameEntry(c, plain)) return IncludeTrailingPathDelimiter(plain);
    return c;
  }
  return {};
}

bool ValidateDataFolder(const std::string& folder, bool foldersOnly) {
  return !ResolveDataFolder(folder, foldersOnly).empty();
}

void ListFiles(const std::string& folder, const std::string& mask, bool recursive,
               std::vector<std::string>& list) {
  ScopedHourglass hourglass;
  ListFilesIn(folder, mask, recursive, list);
}

FileInfo GetFileInfo(const std::string& path) {
  FileInfo info;
  std::string p = path;
  while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
  const auto slash = p.rfind(PathDelim);
  const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last == "." || last == ".." || p.empty()) return info;
  platform::EntryInfo entry;
  if (!platform::QueryEntry(p, entry, platform::Links::Followed)) {
    if (!platform::QueryEntry(p, entry)) return info;  // not found
    entry.size = 0;                                    // a dangling link
  } else if (entry.kind == platform::EntryKind::Folder) {
    return info;
  }
  info.size = entry.size;
  info.time = entry.modified;
  info.hasTime = true;
  return info;
}

FolderMeasure MeasureFolder(const zip::TFolderListing& listing) {
  FolderMeasure m;
  if (listing.Exists()) MeasureNode(listing.Root(), m);
  return m;
}

FolderMeasure MeasureFolder(const std::string& folder, const std::function<void()>& hook) {
  ScopedHourglass hourglass;
  FolderMeasure m;
  if (!folder.empty()) MeasureIn(folder, m, hook);
  return m;
}

}  // namespace drak
