// Restore points: made by the restore before it replaces a file, listed, undone and pruned.
#include "core/restore/RestorePoint.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/Errors.h"
#include "core/files/ReplacementFile.h"
#include "core/files/TempNames.h"
#include "core/run/RunLock.h"
#include "core/Tools.h"
#include "platform/File.h"

namespace drak {

namespace {

using platform::ErrorKind;
using platform::Status;
using platform::SystemErrorCode;

// The point's own list, beside the kept files (which always lie in a sub-folder of the point):
// one line per file or folder, "kind=relative/path".
const char* const kListName = "herstelpunt.txt";
const char* const kReplaced = "vervangen=";
const char* const kCreatedFile = "nieuw=";
const char* const kCreatedFolder = "nieuwemap=";

// A point's paths are longer than the target's by the point's folder, so a path near the
// limit fails here first: say so in Dutch too.
std::string Describe(int error) {
  return platform::ClassifyError(error) == ErrorKind::NameTooLong ? "de naam of het pad is te lang"
                                                                  : DescribeErrno(error);
}

std::string PointsFolderOf(const std::string& dataFolder) {
  return IncludeTrailingPathDelimiter(dataFolder) + kRestorePointsFolder + "/";
}

std::string StampOf(FileTime t) {
  const LocalDateTime l = ToLocal(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d", l.year, l.month, l.day, l.hour,
                l.minute, l.second);
  return buf;
}

bool IsPointName(const std::string& name) {
  static const char shape[] = "dddd-dd-dd dd.dd.dd";
  if (name.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (shape[i] == 'd' ? !digit : name[i] != shape[i]) return false;
  }
  return true;
}

bool IsRealFolder(const std::string& path) {
  platform::EntryInfo info;
  return platform::QueryEntry(path, info) && info.kind == platform::EntryKind::Folder;
}

bool Exists(const std::string& path) {
  platform::EntryInfo info;
  return platform::QueryEntry(path, info).Ok();
}

// The folders below the points folder that have the shape of a point, sealed or not.
std::vector<std::string> PointFolders(const std::string& pointsFolder) {
  std::vector<std::string> names;
  std::vector<platform::FolderEntry> entries;
  (void)platform::ListFolder(pointsFolder, entries);  // no points folder: no points
  for (const auto& e : entries)
    if (IsPointName(e.name) && IsRealFolder(pointsFolder + e.name)) names.push_back(e.name);
  std::sort(names.rbegin(), names.rend());
  return names;
}

// A point's folder is kept with a '/' at its end; the folder itself is removed by its name.
std::string WithoutTrailingDelimiter(const std::string& folder) {
  return folder.substr(0, folder.find_last_not_of('/') + 1);
}

bool IsSealed(const std::string& pointFolder) { return Exists(pointFolder + "/" + kListName); }

[[noreturn]] void ThrowKeepError(const std::string& path, int error) {
  throw EInOutError("Het bestand \"" + path +
                    "\" kan niet in het herstelpunt worden bewaard: " + Describe(error) + ".");
}

// A path from a point's list that stays inside the data folder: relative, no empty, "." or ".."
// parts. Anything else means the list was tampered with or damaged.
bool IsSafeRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find('/', start);
    const std::string part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The folder (without its last delimiter) and the name of an absolute path.
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
  folder = ExtractFilePath(path);
  if (!folder.empty()) folder.pop_back();
  name = ExtractFileName(path);
}

// Puts the kept file back over target with a replacement file (a kept link as a link), so the
// target is at every moment either the restored version or the kept one.
void PutBack(const std::string& kept, const std::string& target) {
  std::string folder, name;
  SplitFolderAndName(target, folder, name);
  platform::EntryInfo info;
  if (Status st = platform::QueryEntry(kept, info); !st)
    throw EInOutError("Het bewaarde bestand \"" + kept +
                      "\" kan niet worden gelezen: " + Describe(st.Code()) + ".");
  const auto fail = [&](const Status& st) {
    throw EInOutError("Het bestand \"" + target +
                      "\" kan niet worden teruggezet: " + Describe(st.Code()) + ".");
  };
  // The file's folder may have been removed since the restore.
  if (Status st = platform::MakeFolders(folder); !st) fail(st);
  if (info.kind == platform::EntryKind::Link) {
    std::string text;
    if (Status st = platform::ReadLink(kept, text); !st) fail(st);
    const std::string temp = folder + "/" + NewTemporaryName();
    if (Status st = platform::MakeLink(text, temp); !st) fail(st);
    if (Status st = platform::RenameOver(temp, target); !st) {
      (void)platform::RemoveFile(temp);
      fail(st);
    }
    return;
  }
  platform::File in;
  if (Status st = in.Open(kept, platform::FileMode::ReadNotLink); !st) fail(st);
  TReplacementFile file(folder, name);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (Status st = in.Read(buffer.data(), buffer.size(), got); !st) fail(st);
    if (got == 0) break;
    file.Write(buffer.data(), got);
  }
  // The kept file may be another name of the file it replaces, and where a rename cannot
  // replace an open file (Windows before 10) it must be closed first.
  in = platform::File();
  file.SetMode(info.permissions);
  file.SetModified(info.modified);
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
    (void)platform::RemoveTree(points + name);  // tried again at the next restore
  }
}

std::string UndoRestorePoint(const std::string& dataFolder, const std::string& pointName,
                             const std::function<void(const std::string& line)>& log) {
  const std::string root = IncludeTrailingPathDelimiter(dataFolder);
  const TRunLock folderLock = LockDataFolder(dataFolder, RunKind::Undo);
  const std::vector<std::string> points = ListRestorePoints(root);
  if (points.empty())
    throw EInOutError("De map \"" + root + "\" heeft geen herstelpunt om ongedaan te maken.");
  const std::string name = pointName.empty() ? points.front() : pointName;
  if (std::find(points.begin(), points.end(), name) == points.end())
    throw EInOutError("Het herstelpunt \"" + name + "\" bestaat niet in \"" + root + "\".");
  const std::string folder = PointsFolderOf(root) + name + "/";

  std::vector<std::string> replaced, createdFiles, createdFolders;
  {
    std::string text;
    if (Status st = platform::ReadWholeFile(folder + kListName, text); !st)
      throw EInOutError("Het herstelpunt \"" + folder +
                        "\" kan niet worden gelezen: " + Describe(st.Code()) + ".");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      at = end + 1;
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
  for (const std::string& rel : replaced) {
    PutBack(folder + rel, root + rel);
    log(" Teruggezet: " + rel);
  }
  for (const std::string& rel : createdFiles) {
    const std::string path = root + rel;
    if (IsRealFolder(path)) continue;  // a folder made since then is not the restore's file
    if (Status st = platform::RemoveFile(path)) {
      log(" Verwijderd: " + rel);
    } else if (st.Kind() != ErrorKind::NotFound) {
      throw EInOutError("Het bestand \"" + path +
                        "\" kan niet worden verwijderd: " + Describe(st.Code()) + ".");
    }
  }
  // Deepest first; a folder that holds files of the user's since then stays.
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
    if (platform::RemoveFolder(root + *it)) log(" Map verwijderd: " + *it);

  (void)platform::RemoveTree(WithoutTrailingDelimiter(folder));  // the files are back: clean-up
  (void)platform::RemoveFolder(PointsFolderOf(root));            // only when no other point is left
  log("Het herstel is ongedaan gemaakt.");
  return name;
}

TRestorePoint::TRestorePoint(const std::string& dataFolder, FileTime now)
    : FRoot(IncludeTrailingPathDelimiter(dataFolder)) {
  const std::string points = PointsFolderOf(FRoot);
  if (Status made = platform::MakeFolder(points)) {
    FMadePointsFolder = true;
  } else {
    // A name that is taken must be a folder (through a link) to hold the points.
    platform::EntryInfo info;
    Status error = made;
    if (made.Kind() == ErrorKind::Exists) {
      error = platform::QueryEntry(points, info, platform::Links::Followed);
      if (error && info.kind != platform::EntryKind::Folder)
        error = Status(SystemErrorCode(ErrorKind::NotFolder));
    }
    if (!error.Ok())
      throw EInOutError("De map \"" + points + "\" voor het herstelpunt kan niet worden gemaakt: " +
                        Describe(error.Code()) + ".");
  }
  Status made;
  for (int attempt = 0; attempt < 100; ++attempt, now += std::chrono::seconds(1)) {
    FName = StampOf(now);
    FFolder = points + FName + "/";
    made = platform::MakeFolder(FFolder);
    if (made) return;
    if (made.Kind() != ErrorKind::Exists) break;
  }
  if (FMadePointsFolder) (void)platform::RemoveFolder(points);
  FState = State::Removed;
  throw EInOutError("Het herstelpunt \"" + FFolder +
                    "\" kan niet worden gemaakt: " + Describe(made.Code()) + ".");
}

TRestorePoint::~TRestorePoint() {
  if (FState == State::Open) Discard();
}

void TRestorePoint::Keep(const std::string& relPath) {
  const std::string from = FRoot + relPath;
  const std::string to = FFolder + relPath;
  platform::EntryInfo info;
  if (Status st = platform::QueryEntry(from, info); !st) ThrowKeepError(from, st.Code());
  std::string toFolder, toName;
  SplitFolderAndName(to, toFolder, toName);
  if (Status st = platform::MakeFolders(toFolder); !st) ThrowKeepError(to, st.Code());
  // A hard link costs no time and no space, and the restore renames its new file over the old
  // name, so the kept inode keeps the old content. A link is linked itself, not its target.
  // Elsewhere the copy keeps the file's permissions and time.
  if (Status st = platform::LinkOrCopy(from, to, FPump); !st) ThrowKeepError(from, st.Code());
  FKept.push_back({relPath, info.device, info.fileId});
}

void TRestorePoint::AddCreatedFile(const std::string& relPath) { FCreatedFiles.push_back(relPath); }

void TRestorePoint::AddCreatedFolder(const std::string& relPath) {
  FCreatedFolders.push_back(relPath);
}

void TRestorePoint::Seal() {
  auto fail = [&](int error) {
    throw EInOutError("Het herstelpunt \"" + FFolder +
                      "\" kan niet worden geschreven: " + Describe(error) + ".");
  };
  std::string text;
  for (const Kept& k : FKept) text += kReplaced + k.relPath + "\n";
  for (const std::string& rel : FCreatedFiles) text += kCreatedFile + rel + "\n";
  for (const std::string& rel : FCreatedFolders) text += kCreatedFolder + rel + "\n";
  platform::Folder folder;
  if (Status st = folder.Open(FFolder); !st) fail(st.Code());
  // The kept files reach the disk before the list that makes the point usable.
  if (Status st = folder.FlushFileSystem(); !st) fail(st.Code());
  platform::File list;
  if (Status st = folder.CreateFile(kListName, list, 0644); !st) fail(st.Code());
  if (Status st = list.WriteAll(text.data(), text.size()); !st) fail(st.Code());
  if (Status st = list.FlushData(); !st) fail(st.Code());
  if (Status st = folder.Flush(); !st) fail(st.Code());
}

bool TRestorePoint::Discard() noexcept {
  if (FState == State::Removed) return true;
  if (FState != State::Open) return false;
  bool changed = false;
  for (const Kept& k : FKept) {
    platform::EntryInfo info;
    if (!platform::QueryEntry(FRoot + k.relPath, info) || info.device != k.device ||
        info.fileId != k.fileId)
      changed = true;
  }
  for (const std::string& rel : FCreatedFiles)
    if (Exists(FRoot + rel)) changed = true;
  if (changed) {
    FState = State::Left;
    return false;
  }
  (void)platform::RemoveTree(WithoutTrailingDelimiter(FFolder));  // nothing in it is needed
  if (FMadePointsFolder) (void)platform::RemoveFolder(PointsFolderOf(FRoot));
  FState = State::Removed;
  return true;
}

}  // namespace drak
