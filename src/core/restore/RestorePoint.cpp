// Restore points: made by the restore before it replaces a file, listed, rolled back, recovered
// after a kill, undone and pruned.
#include "core/restore/RestorePoint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/Errors.h"
#include "core/files/ReplacementFile.h"
#include "core/files/TempNames.h"
#include "core/run/RunLock.h"
#include "core/Tools.h"
#include "platform/File.h"
#include "platform/ProcessStamp.h"

namespace drak {

namespace {

using platform::EntryInfo;
using platform::EntryKind;
using platform::ErrorKind;
using platform::Status;
using platform::SystemErrorCode;

// The point's own list, beside the kept files (which always lie in a sub-folder of the point):
// one line per fact, "key=value". Versions before sequence numbers wrote only the three kinds
// of paths (and their undo skips lines it does not know); such a point counts as finished.
const char* const kListName = "herstelpunt.txt";
const char* const kReplaced = "vervangen=";
const char* const kCreatedFile = "nieuw=";
const char* const kCreatedFolder = "nieuwemap=";
const char* const kStatus = "status=";  // kUnfinished from Seal() until Finish()
const char* const kUnfinished = "onvoltooid";
const char* const kFinished = "voltooid";
const char* const kProcess = "proces=";       // the process id of the run that made the point
const char* const kStarted = "processtart=";  // and when that process started (ProcessStartStamp)
const char* const kMoment = "moment=";        // UTC, for people reading the list
const char* const kSequence = "volgnummer=";  // one higher than every point before
const char* const kKeptLink = "koppeling=";   // a kept entry that was a symbolic link itself
// A link to a folder that a listed path went through at the restore, and where it led:
// "relative/path<TAB>real path".
const char* const kFolderLink = "doorkoppeling=";
// The state of a file right after the run, to tell later which ones changed since:
// "size modified-ns file-id relative/path".
const char* const kAfter = "na=";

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

std::string UtcStampOf(FileTime t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{secs - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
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
  EntryInfo info;
  return platform::QueryEntry(path, info) && info.kind == EntryKind::Folder;
}

bool Exists(const std::string& path) {
  EntryInfo info;
  return platform::QueryEntry(path, info).Ok();
}

// A point's folder is kept with a '/' at its end; the folder itself is removed by its name.
std::string WithoutTrailingDelimiter(const std::string& folder) {
  return folder.substr(0, folder.find_last_not_of('/') + 1);
}

[[noreturn]] void ThrowKeepError(const std::string& path, int error) {
  throw EInOutError("Het bestand \"" + path +
                    "\" kan niet in het herstelpunt worden bewaard: " + Describe(error) + ".");
}

[[noreturn]] void ThrowDamaged(const std::string& folder) {
  throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(folder) +
                    "\" is beschadigd en kan niet ongedaan worden gemaakt.");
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

std::int64_t Nanoseconds(FileTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// What a file looked like right after a run: a file written over in place changes its size or
// time, one saved under a new name and renamed over the old one its id.
struct FileState {
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::uint64_t fileId = 0;
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> StateOf(const std::string& path) {
  EntryInfo info;
  if (!platform::QueryEntry(path, info)) return std::nullopt;
  return FileState{info.size, Nanoseconds(info.modified), info.fileId};
}

// Both names are the same file or link (links not followed).
bool SameInode(const std::string& a, const std::string& b) {
  EntryInfo x, y;
  return platform::QueryEntry(a, x) && platform::QueryEntry(b, y) && x.device == y.device &&
         x.fileId == y.fileId;
}

// A point's list as read from the disk.
struct PointList {
  std::vector<std::string> replaced, createdFiles, createdFolders;
  std::set<std::string> keptLinks;
  std::map<std::string, std::string> folderLinks;
  std::map<std::string, FileState> after;
  bool unfinished = false;
  bool damaged = false;  // a line that leads outside the data folder, or cannot be read
  long pid = 0;
  std::string started;
  std::uint64_t sequence = 0;  // 0: made by a version without sequence numbers
};

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Reads a point's list; false when it cannot be read. A line with a path that leaves the data
// folder, or that cannot be parsed, marks the list damaged: such a point is never put back.
bool ReadList(const std::string& pointFolder, PointList& list, Status* readError = nullptr) {
  std::string text;
  if (Status st = platform::ReadWholeFile(pointFolder + kListName, text); !st) {
    if (readError) *readError = st;
    return false;
  }
  list = {};
  const auto starts = [](const std::string& line, const char* prefix, std::string& rest) {
    const std::string p = prefix;
    if (line.compare(0, p.size(), p) != 0) return false;
    rest = line.substr(p.size());
    return true;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::string v;
    if (starts(line, kReplaced, v)) {
      if (!IsSafeRelative(v)) {
        list.damaged = true;
        continue;
      }
      list.replaced.push_back(v);
    } else if (starts(line, kCreatedFile, v)) {
      if (!IsSafeRelative(v)) {
        list.damaged = true;
        continue;
      }
      list.createdFiles.push_back(v);
    } else if (starts(line, kCreatedFolder, v)) {
      if (!IsSafeRelative(v)) {
        list.damaged = true;
        continue;
      }
      list.createdFolders.push_back(v);
    } else if (starts(line, kKeptLink, v)) {
      if (!IsSafeRelative(v)) {
        list.damaged = true;
        continue;
      }
      list.keptLinks.insert(v);
    } else if (starts(line, kFolderLink, v)) {
      const std::size_t tab = v.find('\t');
      if (tab == std::string::npos || !IsSafeRelative(v.substr(0, tab))) {
        list.damaged = true;
        continue;
      }
      list.folderLinks[v.substr(0, tab)] = v.substr(tab + 1);
    } else if (starts(line, kAfter, v)) {
      std::uint64_t size = 0, modified = 0, id = 0;
      const std::size_t a = v.find(' '), b = v.find(' ', a + 1), c = v.find(' ', b + 1);
      if (c == std::string::npos || !ParseNumber(v.substr(0, a), size) ||
          !ParseNumber(v.substr(a + 1, b - a - 1), modified) ||
          !ParseNumber(v.substr(b + 1, c - b - 1), id) || !IsSafeRelative(v.substr(c + 1))) {
        list.damaged = true;
        continue;
      }
      list.after[v.substr(c + 1)] = {static_cast<std::int64_t>(size),
                                     static_cast<std::int64_t>(modified), id};
    } else if (starts(line, kStatus, v)) {
      list.unfinished = v != kFinished;
    } else if (starts(line, kProcess, v)) {
      std::uint64_t pid = 0;
      if (ParseNumber(v, pid)) list.pid = static_cast<long>(pid);
    } else if (starts(line, kStarted, v)) {
      list.started = v;
    } else if (starts(line, kSequence, v)) {
      if (!ParseNumber(v, list.sequence)) list.sequence = 0;
    }
  }
  return true;
}

// The point folders below the points folder that a run of this process is still making or
// restoring with: they belong to a run in progress, never to a killed one.
std::mutex& OpenPointsMutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& OpenPoints() {
  static std::set<std::string> s;
  return s;
}
bool IsOpenHere(const std::string& pointFolder) {
  std::lock_guard<std::mutex> lock(OpenPointsMutex());
  return OpenPoints().count(pointFolder) != 0;
}

// True when the run that made an unfinished point may still be going: a run of this process that
// has the point open, or another process that is still alive and is the one that made it (not a
// later one that was given its id, after a restart of the computer say).
bool RunMayBeAlive(const PointList& list, const std::string& pointFolder) {
  if (list.pid <= 0) return false;
  const bool here = list.pid == platform::ProcessId();
  if (!here && ProcessIsGone(list.pid)) return false;
  if (!list.started.empty() && platform::ProcessStartStamp(list.pid) != list.started) return false;
  return !here || IsOpenHere(pointFolder);
}

// Removes the temporary files that the process `pid` left directly in folder: regular files of
// this user named as ours with that process id. That process is known to be gone, even where its
// id now belongs to another.
void RemoveTemporaryFilesOf(const std::string& folder, long pid) {
  platform::Folder dir;
  if (!dir.Open(folder)) return;
  std::vector<std::string> names;
  platform::FolderEntry e;
  while (dir.Next(e)) {
    long owner = 0;
    EntryInfo info;
    if (IsOwnTemporaryName(e.name, &owner) && owner == pid && dir.Query(e.name, info) &&
        info.kind == EntryKind::File && info.ownedByUser)
      names.push_back(e.name);
  }
  for (const std::string& name : names) (void)dir.RemoveFile(name);
}

// A point folder and what its list says about its place in the order.
struct PointEntry {
  std::string name;
  bool sealed = false;
  bool readable = false;  // sealed, and its list could be read
  PointList list;
};

// Newest first: by sequence number, then (for points of earlier versions, which have none) by
// name.
bool Newer(const PointEntry& a, const PointEntry& b) {
  return std::tie(a.list.sequence, a.name) > std::tie(b.list.sequence, b.name);
}

// The folders below the points folder that have the shape of a point, sealed or not, newest
// first.
std::vector<PointEntry> PointFolders(const std::string& pointsFolder) {
  std::vector<PointEntry> points;
  std::vector<platform::FolderEntry> entries;
  (void)platform::ListFolder(pointsFolder, entries);  // no points folder: no points
  for (const auto& e : entries) {
    if (!IsPointName(e.name) || !IsRealFolder(pointsFolder + e.name)) continue;
    PointEntry p;
    p.name = e.name;
    const std::string folder = pointsFolder + e.name + "/";
    p.sealed = Exists(folder + kListName);
    p.readable = p.sealed && ReadList(folder, p.list);
    points.push_back(std::move(p));
  }
  std::sort(points.begin(), points.end(), Newer);
  return points;
}

// Throws when a point of the data folder says that its run is unfinished: what that run replaced
// is not back yet, and a plan made over it would mix the two runs.
void CheckNoUnfinishedPoint(const std::string& root) {
  const std::string points = PointsFolderOf(root);
  for (const PointEntry& p : PointFolders(points)) {
    if (!p.readable || !p.list.unfinished) continue;
    if (RunMayBeAlive(p.list, points + p.name + "/"))
      throw EInOutError("In de map \"" + ToNativeSeparators(root) +
                        "\" loopt al een herstel (herstelpunt " + p.name +
                        "); wacht tot het klaar is en probeer het opnieuw.");
    throw EInOutError("Het herstel met herstelpunt " + p.name + " in de map \"" +
                      ToNativeSeparators(root) +
                      "\" is niet afgemaakt; maak het eerst ongedaan en probeer het opnieuw.");
  }
}

// Refuses a path of the list that would lead out of the data folder through a link that was not
// there, or led elsewhere, when the restore went through it; the data folder itself is the
// user's choice. Parts that do not exist are fine: what is created there lies inside.
void CheckInside(const std::string& root, const std::string& rel, const PointList& list,
                 const std::string& pointFolder, std::set<std::string>& checked) {
  std::string path = WithoutTrailingDelimiter(root);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find('/', start);
    if (end == std::string::npos) return;  // the last part itself is replaced or removed
    const std::string part = rel.substr(start, end - start);
    const std::string relFolder = rel.substr(0, end);
    path += "/" + part;
    start = end + 1;
    if (checked.count(relFolder)) continue;
    EntryInfo info;
    if (!platform::QueryEntry(path, info)) return;
    if (info.kind == EntryKind::Link) {
      const auto known = list.folderLinks.find(relFolder);
      std::string real;
      if (known == list.folderLinks.end() || !platform::ResolvePath(path, real) ||
          real != known->second)
        throw EInOutError("Het herstelpunt \"" + pointFolder +
                          "\" kan niet ongedaan worden gemaakt: \"" + relFolder +
                          "\" is een koppeling naar een andere map, die er bij het herstel niet "
                          "zo was. Er is niets teruggezet.");
    } else if (info.kind != EntryKind::Folder) {
      return;  // the step itself fails with its own error
    }
    checked.insert(relFolder);
  }
}

// CheckInside for every path of the list.
void CheckAllInside(const std::string& root, const PointList& list,
                    const std::string& pointFolder) {
  std::set<std::string> checked;
  for (const auto* paths : {&list.replaced, &list.createdFiles, &list.createdFolders})
    for (const std::string& rel : *paths) CheckInside(root, rel, list, pointFolder, checked);
}

// Refuses a kept entry of the point that is not a plain file below real folders of the point
// (or a link that was a link when it was kept), so that nothing outside is read or linked to.
void CheckKept(const std::string& pointFolder, const std::string& rel, const PointList& list) {
  std::string path = WithoutTrailingDelimiter(pointFolder);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rel.find('/', start);
    path += "/" + rel.substr(start, end - start);
    EntryInfo info;
    if (!platform::QueryEntry(path, info))
      throw EInOutError("Het herstelpunt \"" + pointFolder + "\" is onvolledig: \"" + rel +
                        "\" ontbreekt. Er is niets teruggezet.");
    if (end == std::string::npos) {
      const bool fits = info.kind == EntryKind::File ||
                        (info.kind == EntryKind::Link && list.keptLinks.count(rel) != 0);
      if (!fits) ThrowDamaged(pointFolder);
      return;
    }
    if (info.kind != EntryKind::Folder) ThrowDamaged(pointFolder);
    start = end + 1;
  }
}

// Puts the kept entry back over target in one step, so the target is at every moment either
// the version there now or the kept one: a second name of the kept file (its mode and time are
// its own) renamed over the target, or where that cannot be (another file system) a copy through
// a replacement file with the kept mode and time. The folder is flushed by the caller.
void PutBack(const std::string& kept, const std::string& target) {
  std::string folder, name;
  SplitFolderAndName(target, folder, name);
  EntryInfo info;
  if (Status st = platform::QueryEntry(kept, info); !st)
    throw EInOutError("Het bewaarde bestand \"" + kept +
                      "\" kan niet worden gelezen: " + Describe(st.Code()) + ".");
  const auto fail = [&](const Status& st) {
    throw EInOutError("Het bestand \"" + target +
                      "\" kan niet worden teruggezet: " + Describe(st.Code()) + ".");
  };
  // The file's folder may have been removed since the restore.
  if (Status st = platform::MakeFolders(folder); !st) fail(st);
  // Renaming a name over another name of the same file does nothing, leaving the new name.
  if (SameInode(kept, target)) return;
  const std::string temp = folder + "/" + NewTemporaryName();
  if (platform::HardLink(kept, temp)) {
    if (Status st = platform::RenameOver(temp, target); !st) {
      (void)platform::RemoveFile(temp);
      fail(st);
    }
    return;
  }
  if (info.kind == EntryKind::Link) {
    std::string text;
    if (Status st = platform::ReadLink(kept, text); !st) fail(st);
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
  // Where a rename cannot replace an open file (Windows before 10) it must be closed first.
  in = platform::File();
  file.SetMode(info.permissions);
  file.SetModified(info.modified);
  file.Commit();
}

std::size_t Depth(const std::string& rel) {
  return static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/'));
}

// The folders of the listed paths, and the listed folders, in which a run may have left its
// temporary files.
std::set<std::string> FoldersOf(const PointList& list) {
  std::set<std::string> folders;
  for (const auto* paths : {&list.replaced, &list.createdFiles})
    for (const std::string& rel : *paths)
      folders.insert(rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.rfind('/')));
  for (const std::string& rel : list.createdFolders) folders.insert(rel);
  return folders;
}

// Puts the data folder back as it was before the run of the point: the kept files that the run
// replaced go back (isUntouched tells the ones it did not get to), the files and then the folders
// it created go (deepest first, each only when empty), and with deadPid the temporary files that
// run left in those folders first. Every path is checked before the first step. Goes on after a
// failure and throws the first one at the end.
void PutEverythingBack(const std::string& root, const std::string& pointFolder,
                       const PointList& list,
                       const std::function<bool(const std::string& rel)>& isUntouched, long deadPid,
                       const TRestoreLog& log) {
  CheckAllInside(root, list, pointFolder);
  for (const std::string& rel : list.replaced) CheckKept(pointFolder, rel, list);

  std::optional<EInOutError> first;
  const auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const EInOutError& e) {
      if (!first) first = e;
    }
  };
  std::set<std::string> touchedFolders;
  for (const std::string& rel : list.replaced) {
    if (isUntouched(rel)) continue;
    attempt([&] {
      PutBack(pointFolder + rel, root + rel);
      touchedFolders.insert(ExtractFilePath(root + rel));
      log(" Teruggezet: " + rel);
    });
  }
  for (const std::string& rel : list.createdFiles) {
    const std::string path = root + rel;
    if (IsRealFolder(path)) continue;  // a folder made since then is not the run's file
    if (Status st = platform::RemoveFile(path)) {
      touchedFolders.insert(ExtractFilePath(path));
      log(" Verwijderd: " + rel);
    } else if (st.Kind() != ErrorKind::NotFound) {
      attempt([&] {
        throw EInOutError("Het bestand \"" + path +
                          "\" kan niet worden verwijderd: " + Describe(st.Code()) + ".");
      });
    }
  }
  if (deadPid > 0)
    for (const std::string& rel : FoldersOf(list)) RemoveTemporaryFilesOf(root + rel, deadPid);
  std::vector<std::string> folders = list.createdFolders;
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
  // A folder that holds files of the user's since then stays.
  for (const std::string& rel : folders)
    if (platform::RemoveFolder(root + rel)) {
      touchedFolders.insert(ExtractFilePath(root + rel));
      log(" Map verwijderd: " + rel);
    }
  for (const std::string& folder : touchedFolders) (void)platform::FlushFolder(folder);
  if (first) throw *first;
}

// A point whose files are all back: its list goes first, so that a point half removed is
// unsealed (nothing in it is needed) and pruned by the next restore.
void RemovePoint(const std::string& root, const std::string& pointFolder) {
  (void)platform::RemoveFile(pointFolder + kListName);
  (void)platform::RemoveTree(WithoutTrailingDelimiter(pointFolder));
  (void)platform::RemoveFolder(PointsFolderOf(root));  // only when no other point is left
}

}  // namespace

void CheckRestorePointsFolder(const std::string& dataFolder) {
  const std::string points = WithoutTrailingDelimiter(PointsFolderOf(dataFolder));
  EntryInfo info;
  const Status st = platform::QueryEntry(points, info);
  // No folder there (or no data folder at all): no points to distrust.
  if (st.Kind() == ErrorKind::NotFound || st.Kind() == ErrorKind::NotFolder) return;
  if (!st)
    throw EInOutError("De map \"" + ToNativeSeparators(points) +
                      "\" met de herstelpunten kan niet worden gelezen: " + Describe(st.Code()) +
                      ".");
  if (info.kind == EntryKind::Link)
    throw EInOutError("De map \"" + ToNativeSeparators(points) +
                      "\" met de herstelpunten is een koppeling naar een andere plaats; daar "
                      "worden geen bestanden bewaard of teruggezet. Verwijder de koppeling en "
                      "probeer het opnieuw.");
  if (info.kind != EntryKind::Folder)
    throw EInOutError("\"" + ToNativeSeparators(points) +
                      "\" is geen map; daarin kunnen geen herstelpunten worden bewaard.");
  if (!info.ownedByUser)
    throw EInOutError("De map \"" + ToNativeSeparators(points) +
                      "\" met de herstelpunten is niet van u; herstelpunten die een ander kan "
                      "wijzigen worden niet gebruikt.");
}

std::vector<std::string> ListRestorePoints(const std::string& dataFolder) {
  std::vector<std::string> names;
  for (const PointEntry& p : PointFolders(PointsFolderOf(dataFolder)))
    if (p.readable && !p.list.unfinished) names.push_back(p.name);
  return names;
}

void PruneRestorePoints(const std::string& dataFolder, const std::string& current,
                        std::size_t keep) {
  const std::string points = PointsFolderOf(dataFolder);
  std::size_t kept = 1;  // current
  for (const PointEntry& p : PointFolders(points)) {
    if (p.name == current || IsOpenHere(points + p.name + "/")) continue;
    if (p.sealed && (!p.readable || p.list.unfinished)) continue;  // holds what a run replaced
    if (p.sealed && kept < keep) {
      ++kept;
      continue;
    }
    (void)platform::RemoveTree(points + p.name);  // tried again at the next restore
  }
}

std::vector<std::string> RecoverUnfinishedRestore(const std::string& dataFolder,
                                                  const TRestoreLog& log) {
  const std::string root = IncludeTrailingPathDelimiter(dataFolder);
  CheckRestorePointsFolder(root);
  const std::string points = PointsFolderOf(root);
  std::vector<std::string> recovered;
  for (const PointEntry& p : PointFolders(points)) {
    if (!p.sealed) continue;
    const std::string folder = points + p.name + "/";
    PointList list;
    if (Status st; !ReadList(folder, list, &st))
      throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(folder) +
                        "\" kan niet worden gelezen: " + Describe(st.Code()) + ".");
    // A damaged finished point is only refused when it is undone.
    if (!list.unfinished || RunMayBeAlive(list, folder)) continue;
    if (list.damaged) ThrowDamaged(folder);
    // The temporary files of a run of this very process went with the run's own objects.
    const bool ours =
        list.pid == platform::ProcessId() &&
        (list.started.empty() || list.started == platform::ProcessStartStamp(list.pid));
    log("Het herstel met herstelpunt " + p.name +
        " is niet afgemaakt; de installatie wordt teruggezet zoals zij was...");
    PutEverythingBack(
        root, folder, list,
        [&](const std::string& rel) { return SameInode(folder + rel, root + rel); },
        ours ? 0 : list.pid, log);
    RemovePoint(root, folder);
    log("De installatie is teruggezet zoals zij was voor het onderbroken herstel.");
    recovered.push_back(p.name);
  }
  return recovered;
}

std::string UndoRestorePoint(const std::string& dataFolder, const std::string& pointName,
                             const TRestoreLog& log, FileTime now) {
  const std::string root = IncludeTrailingPathDelimiter(dataFolder);
  const TRunLock folderLock = LockDataFolder(dataFolder, RunKind::Undo);
  const std::vector<std::string> recovered = RecoverUnfinishedRestore(root, log);
  if (!recovered.empty() && pointName.empty()) return recovered.front();
  CheckNoUnfinishedPoint(root);
  const std::vector<std::string> points = ListRestorePoints(root);
  if (points.empty())
    throw EInOutError("De map \"" + ToNativeSeparators(root) +
                      "\" heeft geen herstelpunt om ongedaan te maken.");
  const std::string name = pointName.empty() ? points.front() : pointName;
  if (std::find(points.begin(), points.end(), name) == points.end())
    throw EInOutError("Het herstelpunt \"" + name + "\" bestaat niet in \"" +
                      ToNativeSeparators(root) + "\".");
  const std::string folder = PointsFolderOf(root) + name + "/";

  PointList list;
  if (Status st; !ReadList(folder, list, &st))
    throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(folder) +
                      "\" kan niet worden gelezen: " + Describe(st.Code()) + ".");
  if (list.damaged) ThrowDamaged(folder);
  // Everything kept must be there, and every path lie where it did, before anything changes.
  for (const std::string& rel : list.replaced) CheckKept(folder, rel, list);
  CheckAllInside(root, list, folder);

  log("Ongedaan maken van het herstel met herstelpunt " + name + "...");
  // What is there now is kept first, in a point of its own that undoes this undo.
  std::unique_ptr<TRestorePoint> undoPoint;
  {
    std::vector<std::string> keep, create, createFolders;
    std::set<std::string> seenFolders;
    for (const std::string& rel : list.replaced) {
      if (Exists(root + rel)) {
        keep.push_back(rel);
        continue;
      }
      create.push_back(rel);
      for (std::size_t slash = rel.find('/'); slash != std::string::npos;
           slash = rel.find('/', slash + 1)) {
        const std::string sub = rel.substr(0, slash);
        if (seenFolders.insert(sub).second && !Exists(root + sub)) createFolders.push_back(sub);
      }
    }
    for (const std::string& rel : list.createdFiles) {
      EntryInfo info;
      if (platform::QueryEntry(root + rel, info) && info.kind != EntryKind::Folder)
        keep.push_back(rel);
    }
    for (const std::string& rel : keep) {
      const auto after = list.after.find(rel);
      if (after != list.after.end() && StateOf(root + rel) != after->second)
        log(" Gewijzigd sinds het herstel: " + rel);
    }
    for (const std::string& rel : list.replaced)
      if (list.after.count(rel) && !Exists(root + rel))
        log(" Verwijderd sinds het herstel: " + rel);
    if (!keep.empty() || !create.empty()) {
      undoPoint = std::make_unique<TRestorePoint>(root, now);
      for (const std::string& rel : keep) undoPoint->Keep(rel);
      for (const std::string& rel : create) undoPoint->AddCreatedFile(rel);
      for (const std::string& rel : createFolders) undoPoint->AddCreatedFolder(rel);
      undoPoint->Seal();
    }
  }

  try {
    PutEverythingBack(
        root, folder, list,
        [&](const std::string& rel) { return SameInode(folder + rel, root + rel); }, 0, log);
    if (undoPoint) undoPoint->Finish();
  } catch (const EInOutError&) {
    // Half an undo is worse than none: what it changed goes back first.
    if (undoPoint) undoPoint->RollBack(log);
    throw;
  }
  RemovePoint(root, folder);
  if (undoPoint)
    log("De versies van voor het ongedaan maken zijn bewaard in herstelpunt " + undoPoint->Name() +
        ".");
  log("Het herstel is ongedaan gemaakt.");
  return name;
}

TRestorePoint::TRestorePoint(const std::string& dataFolder, FileTime now)
    : FRoot(IncludeTrailingPathDelimiter(dataFolder)), FMoment(UtcStampOf(now)) {
  CheckRestorePointsFolder(FRoot);
  const std::string points = PointsFolderOf(FRoot);
  if (Status made = platform::MakeFolder(points)) {
    FMadePointsFolder = true;
  } else if (made.Kind() != ErrorKind::Exists) {
    throw EInOutError("De map \"" + ToNativeSeparators(points) +
                      "\" voor het herstelpunt kan niet worden gemaakt: " + Describe(made.Code()) +
                      ".");
  } else {
    CheckRestorePointsFolder(FRoot);  // taken meanwhile
  }
  CheckNoUnfinishedPoint(FRoot);
  for (const PointEntry& p : PointFolders(points)) FSequence = std::max(FSequence, p.list.sequence);
  ++FSequence;
  Status made;
  for (int attempt = 0; attempt < 100; ++attempt, now += std::chrono::seconds(1)) {
    FName = StampOf(now);
    FFolder = points + FName + "/";
    made = platform::MakeFolder(FFolder);
    if (made) {
      std::lock_guard<std::mutex> lock(OpenPointsMutex());
      OpenPoints().insert(FFolder);
      return;
    }
    if (made.Kind() != ErrorKind::Exists) break;
  }
  if (FMadePointsFolder) (void)platform::RemoveFolder(points);
  FState = State::Removed;
  throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(FFolder) +
                    "\" kan niet worden gemaakt: " + Describe(made.Code()) + ".");
}

TRestorePoint::~TRestorePoint() {
  if (FState == State::Open) Discard();
  std::lock_guard<std::mutex> lock(OpenPointsMutex());
  OpenPoints().erase(FFolder);
}

void TRestorePoint::Keep(const std::string& relPath) {
  const std::string from = FRoot + relPath;
  const std::string to = FFolder + relPath;
  EntryInfo info;
  if (Status st = platform::QueryEntry(from, info); !st) ThrowKeepError(from, st.Code());
  std::string toFolder, toName;
  SplitFolderAndName(to, toFolder, toName);
  if (Status st = platform::MakeFolders(toFolder); !st) ThrowKeepError(to, st.Code());
  // A hard link costs no time and no space, and the restore renames its new file over the old
  // name, so the kept inode keeps the old content. A link is linked itself, not its target.
  // Elsewhere the copy keeps the file's permissions and time.
  if (Status st = platform::LinkOrCopy(from, to, FPump); !st) ThrowKeepError(from, st.Code());
  FKept.push_back({relPath, info.device, info.fileId, info.kind == EntryKind::Link});
}

void TRestorePoint::AddCreatedFile(const std::string& relPath) { FCreatedFiles.push_back(relPath); }

void TRestorePoint::AddCreatedFolder(const std::string& relPath) {
  FCreatedFolders.push_back(relPath);
}

// Notes every link to a folder on the way to relPath (not relPath itself), with where it leads:
// the restore goes through the target's own links, and the undo only through the same ones.
void TRestorePoint::RecordLinksOn(const std::string& relPath, std::set<std::string>& checked) {
  for (std::size_t slash = relPath.find('/'); slash != std::string::npos;
       slash = relPath.find('/', slash + 1)) {
    const std::string sub = relPath.substr(0, slash);
    if (!checked.insert(sub).second) continue;
    EntryInfo info;
    if (!platform::QueryEntry(FRoot + sub, info)) return;
    if (info.kind != EntryKind::Link) continue;
    std::string real;
    // A link that cannot be written down is not recorded, and an undo then refuses its path.
    if (platform::ResolvePath(FRoot + sub, real) && sub.find('\t') == std::string::npos &&
        real.find('\n') == std::string::npos)
      FFolderLinks[sub] = real;
  }
}

namespace {

// Collects the lines of a list and hands them on in pieces of about kListPiece bytes, so that a
// list of many thousands of paths is never held whole in memory.
class TListStream {
 public:
  explicit TListStream(const std::function<void(const char*, std::size_t)>& out) : FOut(out) {
    FText.reserve(kListPiece + 4096);
  }
  template <typename... Parts>
  void Line(const Parts&... parts) {
    (FText.append(parts), ...);
    FText += '\n';
    if (FText.size() >= kListPiece) Flush();
  }
  void Flush() {
    if (FText.empty()) return;
    FOut(FText.data(), FText.size());
    FText.clear();
  }

 private:
  static constexpr std::size_t kListPiece = 64 * 1024;
  const std::function<void(const char*, std::size_t)>& FOut;
  std::string FText;
};

}  // namespace

void TRestorePoint::WriteList(bool finished,
                              const std::function<void(const char*, std::size_t)>& out) const {
  TListStream list(out);
  list.Line(kStatus, finished ? kFinished : kUnfinished);
  list.Line(kProcess, std::to_string(platform::ProcessId()));
  if (const std::string started = platform::ProcessStartStamp(platform::ProcessId());
      !started.empty() && started.find('\n') == std::string::npos)
    list.Line(kStarted, started);
  list.Line(kMoment, FMoment);
  list.Line(kSequence, std::to_string(FSequence));
  for (const Kept& k : FKept) {
    list.Line(kReplaced, k.relPath);
    if (k.isLink) list.Line(kKeptLink, k.relPath);
  }
  for (const std::string& rel : FCreatedFiles) list.Line(kCreatedFile, rel);
  for (const std::string& rel : FCreatedFolders) list.Line(kCreatedFolder, rel);
  for (const auto& [rel, real] : FFolderLinks) list.Line(kFolderLink, rel, "\t", real);
  if (finished) {
    const auto after = [&](const std::string& rel) {
      if (const auto state = StateOf(FRoot + rel))
        list.Line(kAfter, std::to_string(state->size), " ", std::to_string(state->modified), " ",
                  std::to_string(state->fileId), " ", rel);
    };
    for (const Kept& k : FKept) after(k.relPath);
    for (const std::string& rel : FCreatedFiles) after(rel);
  }
  list.Flush();
}

void TRestorePoint::Seal() {
  auto fail = [&](int error) {
    throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(FFolder) +
                      "\" kan niet worden geschreven: " + Describe(error) + ".");
  };
  std::set<std::string> checked;
  for (const Kept& k : FKept) RecordLinksOn(k.relPath, checked);
  for (const std::string& rel : FCreatedFiles) RecordLinksOn(rel, checked);
  for (const std::string& rel : FCreatedFolders) RecordLinksOn(rel, checked);
  platform::Folder folder;
  if (Status st = folder.Open(FFolder); !st) fail(st.Code());
  // The kept files reach the disk before the list that makes the point usable: in one flush of
  // the file system where that is one, else each kept file by itself (a hard link shares its
  // data with the file it keeps, and that data may not be on the disk yet either).
  if (Status st = folder.FlushFileSystem(); !st) {
    if (st.Code() != ENOTSUP) fail(st.Code());
    for (const Kept& k : FKept) {
      platform::File kept;
      if (Status o = kept.Open(FFolder + k.relPath, platform::FileMode::Read); !o) fail(o.Code());
      if (Status f = kept.FlushData(); !f) fail(f.Code());
    }
  }
  // The list is written without a name (or under a temporary one, which a later run removes)
  // and gets its own name only once it is complete and on the disk: a run stopped while it is
  // written leaves a point without a list, which replaced nothing yet and goes at the next prune.
  struct TempList {
    const platform::Folder& folder;
    std::string name;  // empty while the list has no temporary name
    ~TempList() {
      if (!name.empty()) (void)folder.RemoveFile(name);
    }
  } temp{folder, {}};
  platform::File list;
  if (Status st = folder.CreateUnnamed(list); !st) {
    if (st.Kind() != ErrorKind::NotSupported) fail(st.Code());
    temp.name = NewTemporaryName();
    if (Status named = folder.CreateFile(temp.name, list, 0644); !named) {
      temp.name.clear();
      fail(named.Code());
    }
  } else if (Status mode = list.SetPermissions(0644); !mode) {
    fail(mode.Code());
  }
  WriteList(/*finished=*/false, [&](const char* data, std::size_t size) {
    if (Status st = list.WriteAll(data, size); !st) fail(st.Code());
  });
  if (Status st = list.FlushData(); !st) fail(st.Code());
  if (temp.name.empty()) {
    if (Status st = folder.Name(list, kListName); !st) fail(st.Code());
    if (Status st = list.Close(); !st) fail(st.Code());
  } else {
    // Closed first: where a rename cannot move an open file (Windows), it must be.
    if (Status st = list.Close(); !st) fail(st.Code());
    if (Status st = folder.Rename(temp.name, kListName); !st) fail(st.Code());
    temp.name.clear();
  }
  if (Status st = folder.Flush(); !st) fail(st.Code());
}

void TRestorePoint::Finish() {
  if (FState != State::Open) return;
  // The finished list is written beside the unfinished one and renamed over it only when it is
  // complete and on the disk: a run stopped on the way leaves the point unfinished, as it was.
  TReplacementFile list(WithoutTrailingDelimiter(FFolder), kListName);
  WriteList(/*finished=*/true, [&](const char* data, std::size_t size) { list.Write(data, size); });
  list.SetMode(0644);
  list.Commit();
  if (Status st = platform::FlushFolder(FFolder); !st)
    throw EInOutError("Het herstelpunt \"" + ToNativeSeparators(FFolder) +
                      "\" kan niet worden geschreven: " + Describe(st.Code()) + ".");
  FState = State::Finished;
}

void TRestorePoint::RollBack(const std::function<void(const std::string& line)>& log) {
  if (FState == State::Removed) return;
  PointList list;
  for (const Kept& k : FKept) {
    list.replaced.push_back(k.relPath);
    if (k.isLink) list.keptLinks.insert(k.relPath);
  }
  list.createdFiles = FCreatedFiles;
  list.createdFolders = FCreatedFolders;
  list.folderLinks = FFolderLinks;
  std::unordered_map<std::string, const Kept*> byPath;
  for (const Kept& k : FKept) byPath.emplace(k.relPath, &k);
  log("Terugzetten van de installatie met herstelpunt " + FName + "...");
  try {
    PutEverythingBack(
        FRoot, FFolder, list,
        [&](const std::string& rel) {
          const Kept& k = *byPath.at(rel);
          EntryInfo info;
          return platform::QueryEntry(FRoot + rel, info) && info.device == k.device &&
                 info.fileId == k.fileId;
        },
        0, log);
  } catch (const EInOutError&) {
    FState = State::Left;  // still marked unfinished on the disk: the next run tries again
    throw;
  }
  RemovePoint(FRoot, FFolder);
  FState = State::Removed;
  log("De installatie is teruggezet zoals zij was.");
}

bool TRestorePoint::Discard() noexcept {
  if (FState == State::Removed) return true;
  if (FState != State::Open) return false;
  bool changed = false;
  for (const Kept& k : FKept) {
    EntryInfo info;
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
