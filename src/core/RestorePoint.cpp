// Restore points: made by the restore before it replaces a file, listed, undone and pruned.
#include "core/RestorePoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/Errors.h"
#include "core/ReplacementFile.h"
#include "core/TempNames.h"
#include "core/Tools.h"

namespace drak {

namespace {

// The point's own list, beside the kept files (which always lie in a sub-folder of the point):
// one line per file or folder, "kind=relative/path".
const char* const kListName = "herstelpunt.txt";
// Undo puts a replaced file back from the point, deletes a created file and removes a created
// folder if it is empty. The "=" keeps the kinds apart: a "nieuwemap=" line does not start with
// "nieuw=".
const char* const kReplaced = "vervangen=";
const char* const kCreatedFile = "nieuw=";
const char* const kCreatedFolder = "nieuwemap=";

// A point's paths are longer than the target's by the point's folder, so a path near the
// limit fails here first: say so in Dutch too.
std::string Describe(int error) {
  return error == ENAMETOOLONG ? "de naam of het pad is te lang" : DescribeErrno(error);
}

std::string PointsFolderOf(const std::string& dataFolder) {
  return IncludeTrailingPathDelimiter(dataFolder) + kRestorePointsFolder + "/";
}

// Fields are zero-padded and run from year to second, so sorting names as text sorts them by time.
// The shape must match IsPointName, or the point would not be found again.
std::string StampOf(FileTime t) {
  const LocalDateTime l = ToLocal(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d", l.year, l.month, l.day, l.hour,
                l.minute, l.second);
  return buf;
}

// Checks the shape only, not whether the digits form a real date. Pruning deletes only folders
// that pass this test, so other folders placed there stay.
bool IsPointName(const std::string& name) {
  static const char shape[] = "dddd-dd-dd dd.dd.dd";
  if (name.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (shape[i] == 'd' ? !digit : name[i] != shape[i]) return false;
  }
  return true;
}

// Uses lstat, so a link to a folder does not count as a folder.
bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone still exists here, which matters because links are kept as links.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The folders below the points folder that have the shape of a point, sealed or not.
std::vector<std::string> PointFolders(const std::string& pointsFolder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(pointsFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (IsPointName(name) && IsRealFolder(pointsFolder + name)) names.push_back(name);
    }
    closedir(dir);
  }
  // Sorting through reverse iterators puts the newest name first; pruning and the default choice
  // of undo depend on that order.
  std::sort(names.rbegin(), names.rend());
  return names;
}

// Seal writes the list after the kept files, so its presence marks a point that got that far.
bool IsSealed(const std::string& pointFolder) { return Exists(pointFolder + "/" + kListName); }

[[noreturn]] void ThrowKeepError(const std::string& path, int error) {
  throw EInOutError("Het bestand \"" + path +
                    "\" kan niet in het herstelpunt worden bewaard: " + Describe(error) + ".");
}

// Closes the handle on every way out, exceptions included, but ignores the result of close; where
// that result matters, the handle is taken out first.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A path from a point's list that stays inside the data folder: relative, no empty, "." or ".."
// parts. Anything else means the list was tampered with or damaged.
bool IsSafeRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find('/', start);
    // Without a further slash the length is huge and substr stops at the end of the text. "a/../b"
    // fails on its second part, and "a/b/" on the empty part after the last slash.
    const std::string part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Expects a slash in path; undo supplies one because its root ends in a separator.
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = path.substr(0, slash);
  name = path.substr(slash + 1);
}

// Puts the kept file back over target with a replacement file (a kept link as a link), so the
// target is at every moment either the restored version or the kept one.
void PutBack(const std::string& kept, const std::string& target) {
  std::string folder, name;
  SplitFolderAndName(target, folder, name);
  std::error_code ec;
  // The folder may have been removed since the restore. A failure is not checked here, because
  // creating the link or the replacement file in a missing folder then fails and is reported.
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  if (lstat(kept.c_str(), &st) != 0)
    throw EInOutError("Het bewaarde bestand \"" + kept +
                      "\" kan niet worden gelezen: " + Describe(errno) + ".");
  const auto fail = [&](int error) {
    throw EInOutError("Het bestand \"" + target +
                      "\" kan niet worden teruggezet: " + Describe(error) + ".");
  };
  if (S_ISLNK(st.st_mode)) {
    char text[PATH_MAX];
    const ssize_t n = readlink(kept.c_str(), text, sizeof text - 1);
    if (n < 0) fail(errno);
    // symlink cannot overwrite an existing name, so the link is made under a temporary name and
    // renamed over the target.
    const std::string temp = folder + "/" + NewTemporaryName();
    if (symlink(std::string(text, static_cast<std::size_t>(n)).c_str(), temp.c_str()) != 0)
      fail(errno);
    if (rename(temp.c_str(), target.c_str()) != 0) {
      const int error = errno;
      unlink(temp.c_str());
      fail(error);
    }
    return;
  }
  Fd in{open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) fail(errno);
  // If reading or writing fails from here on, the destructor drops the new file and the target
  // keeps its content.
  TReplacementFile file(folder, name);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) break;
    file.Write(buffer.data(), static_cast<std::size_t>(n));
  }
  // Mode and time are set after the last write, since writing changes the modification time, and
  // before Commit, which closes the file.
  file.SetMode(st.st_mode & 07777);
  file.SetModified(FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
  file.Commit();
}

}  // namespace

std::vector<std::string> ListRestorePoints(const std::string& dataFolder) {
  const std::string points = PointsFolderOf(dataFolder);
  std::vector<std::string> sealed;
  for (const std::string& name : PointFolders(points))
    if (IsSealed(points + name)) sealed.push_back(name);
  return sealed;
}

// With keep 3, the current point and the two newest other sealed ones stay. Unsealed points other
// than the current one are removed whatever their age, and the current one stays even when keep is
// 0.
void PruneRestorePoints(const std::string& dataFolder, const std::string& current,
                        std::size_t keep) {
  const std::string points = PointsFolderOf(dataFolder);
  std::size_t kept = 1;  // current
  for (const std::string& name : PointFolders(points)) {
    if (name == current) continue;
    if (IsSealed(points + name) && kept < keep) {
      ++kept;
      continue;
    }
    // Errors are ignored; whatever is left under that name is tried again at the next pruning.
    std::error_code ec;
    std::filesystem::remove_all(points + name, ec);
  }
}

std::string UndoRestorePoint(const std::string& dataFolder, const std::string& pointName,
                             const std::function<void(const std::string& line)>& log) {
  const std::string root = IncludeTrailingPathDelimiter(dataFolder);
  const std::vector<std::string> points = ListRestorePoints(root);
  if (points.empty())
    throw EInOutError("De map \"" + root + "\" heeft geen herstelpunt om ongedaan te maken.");
  // An empty name selects the newest sealed point. A given name must be in the list, so no other
  // text becomes part of the folder path.
  const std::string name = pointName.empty() ? points.front() : pointName;
  if (std::find(points.begin(), points.end(), name) == points.end())
    throw EInOutError("Het herstelpunt \"" + name + "\" bestaat niet in \"" + root + "\".");
  const std::string folder = PointsFolderOf(root) + name + "/";

  // The whole list is read and checked before any file changes, so a bad path stops the undo with
  // the data folder untouched. Lines that match no prefix are skipped.
  std::vector<std::string> replaced, createdFiles, createdFolders;
  {
    std::ifstream list(folder + kListName);
    for (std::string line; std::getline(list, line);) {
      for (auto [prefix, into] :
           {std::pair{kReplaced, &replaced}, std::pair{kCreatedFile, &createdFiles},
            std::pair{kCreatedFolder, &createdFolders}}) {
        const std::string p = prefix;
        if (line.compare(0, p.size(), p) != 0) continue;
        const std::string rel = line.substr(p.size());
        if (!IsSafeRelative(rel))
          throw EInOutError("Het herstelpunt \"" + folder +
                            "\" is beschadigd en kan niet ongedaan worden gemaakt.");
        into->push_back(rel);
        break;
      }
    }
  }
  // Everything kept must be there before the first file is put back.
  for (const std::string& rel : replaced)
    if (!Exists(folder + rel))
      throw EInOutError("Het herstelpunt \"" + folder + "\" is onvolledig: \"" + rel +
                        "\" ontbreekt. Er is niets teruggezet.");

  log("Ongedaan maken van het herstel met herstelpunt " + name + "...");
  // PutBack copies and leaves the kept file in the point, which is removed only at the very end.
  // An undo that fails halfway can therefore be run again.
  for (const std::string& rel : replaced) {
    PutBack(folder + rel, root + rel);
    log(" Teruggezet: " + rel);
  }
  for (const std::string& rel : createdFiles) {
    const std::string path = root + rel;
    if (IsRealFolder(path)) continue;  // a folder made since then is not the restore's file
    if (unlink(path.c_str()) == 0) {
      // A file that is already gone counts as done, so a repeated undo does not stop on it.
      log(" Verwijderd: " + rel);
    } else if (errno != ENOENT) {
      throw EInOutError("Het bestand \"" + path +
                        "\" kan niet worden verwijderd: " + Describe(errno) + ".");
    }
  }
  // Deepest first; a folder that holds files of the user's since then stays.
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
    if (rmdir((root + *it).c_str()) == 0) log(" Map verwijderd: " + *it);

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  rmdir(PointsFolderOf(root).c_str());  // only when no other point is left
  log("Het herstel is ongedaan gemaakt.");
  return name;
}

TRestorePoint::TRestorePoint(const std::string& dataFolder, FileTime now)
    : FRoot(IncludeTrailingPathDelimiter(dataFolder)) {
  const std::string points = PointsFolderOf(FRoot);
  if (mkdir(points.c_str(), 0777) == 0) {
    // Remembered so that a failure or Discard tries to remove only a points folder made by this
    // object.
    FMadePointsFolder = true;
  } else {
    struct stat st {};
    if (errno != EEXIST || stat(points.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw EInOutError("De map \"" + points + "\" voor het herstelpunt kan niet worden gemaakt: " +
                        Describe(errno == EEXIST ? ENOTDIR : errno) + ".");
  }
  // mkdir both tests and claims the name. If the stamp ending in 10.15.59 is taken, 10.16.00 is
  // tried next, so a name can lie somewhat ahead of the clock.
  for (int attempt = 0; attempt < 100; ++attempt, now += std::chrono::seconds(1)) {
    FName = StampOf(now);
    FFolder = points + FName + "/";
    if (mkdir(FFolder.c_str(), 0777) == 0) return;
    if (errno != EEXIST) break;
  }
  // Saved before rmdir can change errno.
  const int error = errno;
  if (FMadePointsFolder) rmdir(points.c_str());
  FState = State::Removed;
  throw EInOutError("Het herstelpunt \"" + FFolder +
                    "\" kan niet worden gemaakt: " + Describe(error) + ".");
}

// A point still open is not simply deleted: Discard first checks whether the data folder has
// changed.
TRestorePoint::~TRestorePoint() {
  if (FState == State::Open) Discard();
}

// Must run before the file is replaced, because it links or copies what the name refers to now.
// The device and inode noted here later tell Discard whether the original is still in place.
void TRestorePoint::Keep(const std::string& relPath) {
  const std::string from = FRoot + relPath;
  const std::string to = FFolder + relPath;
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) ThrowKeepError(from, errno);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
  if (ec) ThrowKeepError(to, ec.value());
  // A hard link costs no time and no space, and the restore renames its new file over the old
  // name, so the kept inode keeps the old content. A link is linked itself, not its target.
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    // These errors mean that a link cannot be made here, for instance across file systems or at
    // the link limit, while a copy may still work. Other errors end the restore point's work on
    // this file.
    const int error = errno;
    if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP &&
        error != EOPNOTSUPP)
      ThrowKeepError(from, error);
    CopyInto(from, to);
  }
  // Added only after the link or copy succeeded, so Seal lists nothing that is not in the point.
  FKept.push_back({relPath, st.st_dev, st.st_ino});
}

void TRestorePoint::CopyInto(const std::string& from, const std::string& to) {
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) ThrowKeepError(from, errno);
  if (S_ISLNK(st.st_mode)) {
    char text[PATH_MAX];
    const ssize_t n = readlink(from.c_str(), text, sizeof text - 1);
    if (n < 0) ThrowKeepError(from, errno);
    if (symlink(std::string(text, static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0)
      ThrowKeepError(from, errno);
    return;
  }
  // Pipes, devices and other special files are not copied. No call has failed at this point, so an
  // error code is supplied for the message.
  if (!S_ISREG(st.st_mode)) ThrowKeepError(from, EXDEV);
  Fd in{open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) ThrowKeepError(from, errno);
  // Mode 0600 keeps the copy private to its owner until the original mode is set at the end.
  Fd out{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) ThrowKeepError(from, errno);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowKeepError(from, errno);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) ThrowKeepError(from, errno);
      done += w;
    }
    // Called after each block of at most 1 MiB, and only when one is set.
    if (FPump) FPump();
  }
  // Comes after the last write, which would otherwise reset the modification time; the access time
  // is left alone.
  const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (fchmod(out.fd, st.st_mode & 07777) != 0 || futimens(out.fd, times) != 0)
    ThrowKeepError(from, errno);
  // Taken out of the guard so that close happens once and its error, possibly a late write error,
  // is reported.
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) ThrowKeepError(from, errno);
}

// Held in memory until Seal writes the list, so a name added after that is missing from it.
void TRestorePoint::AddCreatedFile(const std::string& relPath) { FCreatedFiles.push_back(relPath); }

// Add a parent before its children: undo goes through the list backwards, so "a", "a/b" is removed
// as "a/b", then "a".
void TRestorePoint::AddCreatedFolder(const std::string& relPath) {
  FCreatedFolders.push_back(relPath);
}

// The state does not change here, so Discard can still remove a sealed point when the restore has
// altered nothing.
void TRestorePoint::Seal() {
  auto fail = [&](int error) {
    throw EInOutError("Het herstelpunt \"" + FFolder +
                      "\" kan niet worden geschreven: " + Describe(error) + ".");
  };
  std::string text;
  for (const Kept& k : FKept) text += kReplaced + k.relPath + "\n";
  for (const std::string& rel : FCreatedFiles) text += kCreatedFile + rel + "\n";
  for (const std::string& rel : FCreatedFolders) text += kCreatedFolder + rel + "\n";
  Fd folder{open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) fail(errno);
  // The kept files reach the disk before the list that makes the point usable.
  if (syncfs(folder.fd) != 0) fail(errno);
  // O_EXCL makes a second Seal of the same point fail instead of overwriting its list.
  Fd list{openat(folder.fd, kListName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (list.fd < 0) fail(errno);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = write(list.fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) fail(errno);
    done += static_cast<std::size_t>(w);
  }
  // The first call secures the list's content, the second its name in the folder.
  if (fdatasync(list.fd) != 0 || fsync(folder.fd) != 0) fail(errno);
}

// True means the point is gone, false that it stays. One changed file is enough to keep all of it,
// because undo then needs the kept files.
bool TRestorePoint::Discard() noexcept {
  if (FState == State::Removed) return true;
  if (FState != State::Open) return false;
  bool changed = false;
  for (const Kept& k : FKept) {
    struct stat st {};
    // A replacement put in place by rename has another inode, even with identical content. A hard
    // link in the point keeps the old inode in use, so its number cannot be given to the new file.
    if (lstat((FRoot + k.relPath).c_str(), &st) != 0 || st.st_dev != k.device ||
        st.st_ino != k.inode)
      changed = true;
  }
  for (const std::string& rel : FCreatedFiles)
    if (Exists(FRoot + rel)) changed = true;
  if (changed) {
    // A later call now returns false at once, and the destructor leaves the point alone.
    FState = State::Left;
    return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
  // rmdir fails on a folder that is not empty, so other points keep the points folder in place.
  if (FMadePointsFolder) rmdir(PointsFolderOf(FRoot).c_str());
  FState = State::Removed;
  return true;
}

}  // namespace drak
