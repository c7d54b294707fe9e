// The entry listing of the ZIP writer: which files and folders a pattern puts on the list of
// entries to write, and under which stored names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"

namespace drak::zip {

// File attributes an add by pattern accepts (the Windows attribute bits). On POSIX a name that
// starts with '.' counts as hidden; read-only, system and archive have no meaning there and
// are always accepted.
inline constexpr unsigned faReadOnly = 0x01;
inline constexpr unsigned faHidden = 0x02;
inline constexpr unsigned faSysFile = 0x04;
inline constexpr unsigned faDirectory = 0x10;
inline constexpr unsigned faArchive = 0x20;
inline constexpr unsigned faAnyFile = 0x3F;

// One entry on the list of entries to write.
struct TZipListedEntry {
  std::string diskPath;    // the file or folder on disk
  std::string storedName;  // relative name with '/', a folder's ending in '/'
  bool folder = false;
  std::int64_t listedSize = 0;  // size when listed; the written size is what is read at save
  // A folder's last-write time (whole seconds) and permission bits when it was listed; a
  // file's are read when it is.
  bool hasTime = false;
  std::int64_t mtime = 0;
  unsigned mode = 0755;
};

// Two entries of one folder whose stored names differ only in letter case ("Advies.txt" and
// "advies.txt"), or not at all because one name on disk is UTF-8 and the other the same name in
// Windows-1252 bytes. Both are listed; on Windows they would be one file.
struct TZipNameClash {
  std::string first, second;  // stored names, in list order
  bool sameStoredName = false;
};

// One entry of a folder tree as it was read.
struct TListedNode {
  std::string name;
  platform::EntryKind kind = platform::EntryKind::None;  // of the entry itself: a link is a Link
  // Through a link; None for a dangling one (whose time is then the link's own).
  platform::EntryKind target = platform::EntryKind::None;
  bool dot = false;  // "." or "..", where the system reports them
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modified{};
  unsigned permissions = 0;
  std::uint64_t device = 0, fileId = 0;  // of the target
  // A folder whose content was read: every folder reached, except one already on the path from
  // the root down (a link back up), which is listed but not read again.
  bool entered = false;
  std::vector<TListedNode> children;  // in the order the file system gave them
};

// A folder tree read once, so that the measuring of a data folder, the list of entries of its
// backup and the writer share one reading of the disk. A folder that cannot be read is listed
// without content.
class TFolderListing {
 public:
  // The folders are read on a few threads at once. The hook is called on the calling thread,
  // after every entry that thread reads and every few milliseconds while it waits for the
  // others; what it throws ends the reading.
  static std::shared_ptr<const TFolderListing> Read(const std::string& folder,
                                                    const std::function<void()>& hook = {});
  // The folder read, without a trailing delimiter.
  const std::string& Folder() const { return FFolder; }
  bool Exists() const { return FRoot.entered; }
  const TListedNode& Root() const { return FRoot; }
  // The node of the folder at path (below Folder(), or Folder() itself), each part found with
  // its exact name or else ignoring ASCII case; nullptr when it was not read as a folder.
  const TListedNode* FolderAt(const std::string& path) const;

 private:
  std::string FFolder;
  TListedNode FRoot;
};

// Appends every match of pattern ("Database\*.mdb", "Uitvoer/*.*") below baseDirectory to
// `entries`. The last part is matched ignoring ASCII case ('*' any run, '?' one character, a
// final ".*" also matches names without a dot); the folder parts are looked up ignoring case
// when the exact spelling is absent, and are stored as the pattern spells them. Folders are
// taken when attributes include faDirectory, hidden names when they include faHidden; DRAK's
// own temporary files (IsOwnTemporaryName) never are. A missing folder part gives no entries.
//
// With recurse the pattern is also applied in every sub-folder, depth first: a folder's own
// matches first, then each sub-folder's content. Sub-folders reached through a symbolic link
// are descended into like real ones, except a folder (linked or not) that is the same folder
// (device and inode) as one on the current path from the pattern's folder down: it gets its
// folder entry but is not entered again, so a link upwards cannot loop.
//
// Stored names are UTF-8: a name on disk that is not UTF-8 is read as Windows-1252. Names of
// one folder that clash (see TZipNameClash) are appended to `clashes` when it is given.
//
// With a listing that holds baseDirectory, the folders are taken from it instead of the disk
// (a folder the listing did not read is read from the disk).
void ListEntries(const std::string& baseDirectory, const std::string& pattern, unsigned attributes,
                 bool recurse, std::vector<TZipListedEntry>& entries,
                 std::vector<TZipNameClash>* clashes = nullptr,
                 const TFolderListing* listing = nullptr);

// True when name matches the mask as ListEntries matches a pattern's last part.
bool MatchesMask(const std::string& mask, const std::string& name);

}  // namespace drak::zip
