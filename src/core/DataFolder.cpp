// Data-folder inspection: the layout test, folder listings and the measuring of a tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/Cursor.h"
#include "core/Tools.h"

namespace drak {

namespace {

using platform::PathDelim;

// Windows-style wildcard match ('*' any run, '?' one character), ASCII letters ignoring case.
// "*" and "*.*" match every name, as they do for the Windows enumeration.
bool MatchesMask(const std::string& mask, const char* name) {
  if (mask == "*" || mask == "*.*") return true;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  const char* m = mask.c_str();
  const char* n = name;
  const char* starM = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*m == '*') {
      starM = ++m;
      starN = n;
    } else if (*m && (*m == '?' || up(*m) == up(*n))) {
      ++m;
      ++n;
    } else if (starM) {
      m = starM;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == '\0';
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Folder recursion follows the enumeration: names that begin with "." and RECYCLED are not
// entered.
bool Descends(const char* name) { return name[0] != '.' && !SameTextAscii(name, "RECYCLED"); }

FileTime ToFileTime(const struct timespec& ts) {
  using namespace std::chrono;
  return FileTime(
      duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// Size and time of an entry, as GetFileInfo gives them, looked up relative to its folder.
// Folders (also through a link) and "." / ".." give nothing.
bool EntryInfo(int dirFd, const dirent* e, std::int64_t& size, FileTime& time) {
  if (IsDotEntry(e->d_name) || e->d_type == DT_DIR) return false;
  struct stat st;
  if (fstatat(dirFd, e->d_name, &st, 0) != 0) {
    // A dangling link: the entry exists, its target does not.
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    size = 0;
    time = ToFileTime(st.st_mtim);
    return true;
  }
  if (S_ISDIR(st.st_mode)) return false;
  size = static_cast<std::int64_t>(st.st_size);
  time = ToFileTime(st.st_mtim);
  return true;
}

// An open folder listing, closed on every way out.
class DirHandle {
 public:
  explicit DirHandle(const std::string& path) : FDir(opendir(path.empty() ? "." : path.c_str())) {}
  ~DirHandle() {
    if (FDir) closedir(FDir);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  explicit operator bool() const { return FDir != nullptr; }
  dirent* Next() { return readdir(FDir); }
  int Fd() const { return dirfd(FDir); }

 private:
  DIR* FDir;
};

// A folder by what it is on disk, so that two spellings or a link name the same one.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

// The walk that ListFiles and MeasureFolder share, and with them what a backup stores: every
// entry of the folder, then each sub-folder in enumeration order. A link to a folder is entered
// like a folder; a folder (linked or not) that is already on the current path is listed but not
// entered again, so a link to a folder above ends instead of looping.
class TreeWalk {
 public:
  // Called for every entry with its folder's descriptor and the entry.
  using Visit = std::function<void(const std::string& folder, int dirFd, const dirent* e)>;

  explicit TreeWalk(Visit visit, bool recursive)
      : FVisit(std::move(visit)), FRecursive(recursive) {}

  void Run(const std::string& folder) { Walk(IncludeTrailingPathDelimiter(folder)); }

 private:
  void Walk(const std::string& f) {
    std::vector<std::string> subfolders;
    {
      DirHandle dir(f);
      if (!dir) return;  // missing or unreadable: nothing listed, nothing fails
      struct stat self;
      if (fstat(dir.Fd(), &self) != 0) return;
      FPath.push_back({self.st_dev, self.st_ino});
      while (const dirent* e = dir.Next()) {
        FVisit(f, dir.Fd(), e);
        if (FRecursive && Descends(e->d_name) && EntersFolder(dir.Fd(), e))
          subfolders.emplace_back(e->d_name);
      }
    }
    for (const auto& name : subfolders) Walk(f + name + PathDelim);
    FPath.pop_back();
  }

  // A folder, or a link to one, that is not on the current path.
  bool EntersFolder(int dirFd, const dirent* e) const {
    if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) return false;
    const FolderId id{st.st_dev, st.st_ino};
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
      [&](const std::string& f, int, const dirent* e) {
        if (MatchesMask(mask, e->d_name)) list.push_back(f + e->d_name);
      },
      recursive);
  walk.Run(folder);
}

// The measuring walk: the entries ListFiles(folder, "*.*", true) would list, in the same order
// of visiting, each looked up once relative to its open folder.
void MeasureIn(const std::string& folder, FolderMeasure& m, const std::function<void()>& hook) {
  TreeWalk walk(
      [&](const std::string&, int fd, const dirent* e) {
        ++m.entryCount;
        std::int64_t size = 0;
        FileTime time{};
        if (EntryInfo(fd, e, size, time)) {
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

bool StatIs(const std::string& path, bool folder) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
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
    const std::string plain = std::filesystem::path(c).lexically_normal().string();
    struct stat a, b;
    if (plain != c && stat(c.c_str(), &a) == 0 && stat(plain.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return IncludeTrailingPathDelimiter(plain);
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
  struct stat st;
  if (stat(p.c_str(), &st) != 0) {
    if (lstat(p.c_str(), &st) != 0) return info;  // not found
    st.st_size = 0;                               // a dangling link
  } else if (S_ISDIR(st.st_mode)) {
    return info;
  }
  info.size = static_cast<std::int64_t>(st.st_size);
  info.time = ToFileTime(st.st_mtim);
  info.hasTime = true;
  return info;
}

FolderMeasure MeasureFolder(const std::string& folder, const std::function<void()>& hook) {
  ScopedHourglass hourglass;
  FolderMeasure m;
  if (!folder.empty()) MeasureIn(folder, m, hook);
  return m;
}

}  // namespace drak
