// The entry listing of the ZIP writer: which files and folders a pattern puts on the list of
// entries to write, and under which stored names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Stored names are UTF-8: a name on disk that is not UTF-8 is read as Windows-1252.
void ListEntries(const std::string& baseDirectory, const std::string& pattern, unsigned attributes,
                 bool recurse, std::vector<TZipListedEntry>& entries);

// True when name matches the mask as ListEntries matches a pattern's last part.
bool MatchesMask(const std::string& mask, const std::string& name);

}  // namespace drak::zip
