// TRestoreRun: opens the backup, checks its origin, routes and checks every entry, then
// replaces the target's databases and documents one complete file at a time.
#include "core/restore/RestoreRun.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Errors.h"
#include "core/restore/ExtractionEngine.h"
#include "core/Password.h"
#include "core/files/ReplacementFile.h"
#include "core/files/TempNames.h"
#include "core/Tools.h"
#include "core/restore/RestorePoint.h"
#include "core/ini/ProfileFile.h"
#include "core/run/RunLock.h"
#include "core/zip/ZipReader.h"
#include "platform/Disk.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Memory.h"
#include "platform/Threads.h"
#include "platform/Utf8.h"

namespace drak {

namespace {

// When the log last pumped messages; 0 means never.
std::uint32_t LastLogPumpTick = 0;

// A real manifest holds seven short values; anything near this size is not one.
constexpr std::uint64_t kMaxManifestSize = 64 * 1024;

bool IsDelimiter(char c) { return c == '/' || c == platform::PathDelim; }

// Joins with the system's delimiter, so that a path built here compares equal to one the
// system gives back (a resolved path).
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsDelimiter(folder.back())) return folder + name;
  return folder + platform::PathDelim + name;
}

// Splits a name at '/' and '\': an archive written on Windows may use either.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '\\')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// A part that could climb out of its folder, name a drive or a device, or confuse a file
// system: empty, "." or "..", a control character, or a drive designator such as "C:".
bool UnsafePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return true;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7F) return true;
  if (part.size() >= 2 && part[1] == ':' &&
      ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
    return true;
  return false;
}

// A stored name as a log line can show it: a control character (a line break that would make
// the rest of the name look like a line of its own) as \xNN.
std::string ShownName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// The extension from the last '.' of the last part, dot included; empty when there is none.
std::string ExtensionOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// Where an entry goes below the target root, or no parts when it is not restored.
std::vector<std::string> RouteEntry(const std::string& storedName) {
  std::string name = storedName;
  for (char& c : name)
    if (c == '/') c = '\\';
  const std::string upper = UpperAscii(name);
  if (upper.compare(0, 9, "DATABASE\\") == 0) {
    const std::string fileName = name.substr(name.rfind('\\') + 1);
    const std::string ext = UpperAscii(ExtensionOf(fileName));
    if (ext == ".MDB" || ext == ".INI") return {"Database", fileName};
    return {};
  }
  if (upper.compare(0, 8, "UITVOER\\") == 0) {
    std::vector<std::string> parts = SplitName(name);
    parts.insert(parts.begin(), "Rapport");
    return parts;
  }
  return {};
}

// Where path really is, every link resolved; empty when it cannot be found, with the reason in
// failure.
std::string RealPath(const std::string& path, platform::Status* failure = nullptr) {
  std::string resolved;
  const platform::Status s = platform::ResolvePath(path, resolved);
  if (failure) *failure = s;
  return s ? resolved : std::string();
}

// True when realPath is realRoot or lies below it; either delimiter counts, as Windows takes both.
bool IsInside(const std::string& realPath, const std::string& realRoot) {
  std::size_t n = realRoot.size();
  while (n > 0 && IsDelimiter(realRoot[n - 1])) --n;
  if (realPath.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool both = IsDelimiter(realPath[i]) && IsDelimiter(realRoot[i]);
    if (!both && realPath[i] != realRoot[i]) return false;
  }
  return realPath.size() == n || IsDelimiter(realPath[n]);
}

// Creates folder/part when it is missing; throws EInOutError when that fails.
void MakeFolder(const std::string& path) {
  const platform::Status s = platform::MakeFolder(path);
  if (s || s.Kind() == platform::ErrorKind::Exists) return;
  throw EInOutError("De map \"" + path + "\" kan niet worden gemaakt: " + DescribeErrno(s.Code()) +
                    ".");
}

// A file time floored to the two-second steps of a DOS time. A DOS time counts in local time,
// but every time zone is a whole number of minutes from UTC, so flooring the seconds since the
// epoch gives the same moment without a conversion (and without the C library's time-zone
// lock, once per file).
FileTime ToDosResolution(FileTime t) {
  using namespace std::chrono;
  std::int64_t s = floor<seconds>(t.time_since_epoch()).count();
  s -= ((s % 2) + 2) % 2;
  return FileTime(duration_cast<FileTime::duration>(seconds(s)));
}

// Appends c upper-cased as Windows compares names: ASCII, and the Latin letters of Latin-1 and
// Latin Extended-A (the letters of the European languages a Dutch office meets), so that
// "café.txt" and "CAFÉ.txt" are one name, as on an NTFS disk.
char32_t UpperLatin(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    const bool oddIsLower = (c < 0x139) || (c >= 0x14A && c < 0x179);
    if (oddIsLower ? (c & 1) : !(c & 1)) return c - 1;
  }
  return c;
}

// A path folded for comparing names as Windows does: case ignored, either delimiter.
std::string WindowsFolded(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  bool wellFormed = true;
  for (std::size_t i = 0; i < path.size();) {
    const char32_t c = platform::utf8::Decode(path, i, wellFormed);
    platform::utf8::Append(out, c == '\\' ? U'/' : UpperLatin(c));
  }
  return out;
}

// FNV-1a of the folded path, 64 bits on every system.
std::uint64_t FoldedHash(const std::string& path) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : WindowsFolded(path)) h = (h ^ c) * 1099511628211ull;
  return h;
}

// "advies.txt" as "advies (2).txt"; a name without an extension gets the number at its end.
std::string NumberedName(const std::string& name, int n) {
  const std::size_t dot = name.rfind('.');
  const std::string number = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

}  // namespace

// Looking a name up ignoring case means reading its folder; a restore of thousands of
// documents would read each folder once per file, so each folder is read once per run and kept
// up to date with what the run creates in it. The run is the only writer it knows of.
class TRestoreRun::FolderIndex {
 public:
  // The entry of folder named `part` ignoring ASCII case, an exact match first; nullopt if none.
  std::optional<std::string> Find(const std::string& folder, const std::string& part) {
    Listing& l = Load(folder);
    if (const auto it = l.names.find(part); it != l.names.end() && it->second.listed) return part;
    const std::string upper = UpperAscii(part);
    if (const auto it = l.upper.find(std::hash<std::string>{}(upper));
        it != l.upper.end() && UpperAscii(*it->second) == upper)
      return *it->second;
    for (const std::string* name : l.sharedHash)
      if (UpperAscii(*name) == upper) return *name;
    return std::nullopt;
  }
  void Added(const std::string& folder, const std::string& name) { Add(Load(folder), name); }
  // What the restore's plan makes of folder/name: a folder (true) or a file (false, also an
  // existing file that the plan replaces); null when the plan has not met the name.
  const bool* Planned(const std::string& folder, const std::string& name) {
    const Listing& l = Load(folder);
    const auto it = l.names.find(name);
    return it == l.names.end() || !it->second.planned ? nullptr : &it->second.plannedFolder;
  }
  void Plan(const std::string& folder, const std::string& name, bool isFolder) {
    Name& n = Load(folder).names[name];
    if (n.planned) return;
    n.planned = true;
    n.plannedFolder = isFolder;
  }

 private:
  // A restore of many documents keeps every name of their folders here, so each name is held
  // once: what the folder lists and what the plan makes of it share one entry.
  struct Name {
    bool listed = false;  // in the folder, or created there by the run
    bool planned = false;
    bool plannedFolder = false;
  };
  struct Listing {
    std::unordered_map<std::string, Name> names;
    // The first listed name per upper-cased name, by the hash of that upper-cased name; a name
    // whose hash an earlier name of another upper-cased form has already goes into sharedHash,
    // in the order seen.
    std::unordered_map<std::size_t, const std::string*> upper;
    std::vector<const std::string*> sharedHash;
  };
  static void Add(Listing& l, const std::string& name) {
    const auto it = l.names.try_emplace(name).first;
    if (it->second.listed) return;
    it->second.listed = true;
    const std::string upper = UpperAscii(name);
    const auto [at, added] = l.upper.try_emplace(std::hash<std::string>{}(upper), &it->first);
    if (!added && UpperAscii(*at->second) != upper) l.sharedHash.push_back(&it->first);
  }
  Listing& Load(const std::string& folder) {
    auto [it, inserted] = FListings.try_emplace(folder);
    if (inserted) {
      std::vector<platform::FolderEntry> entries;
      (void)platform::ListFolder(folder, entries);  // an unreadable folder lists nothing
      for (const platform::FolderEntry& e : entries) Add(it->second, e.name);
    }
    return it->second;
  }
  std::unordered_map<std::string, Listing> FListings;
};

TRestoreRun::TRestoreRun(IRunSink& sink, RunContext context)
    : TRunBase(sink, std::move(context), LastLogPumpTick) {}

TRestoreRun::~TRestoreRun() = default;

bool TRestoreRun::Execute(const RestoreRequest& request, const TAskYesNo& ask) {
  bool originDiffers = false;
  if (!Open(request, originDiffers)) return false;
  return Restore(!originDiffers || ask(kOriginQuestion));
}

bool TRestoreRun::Open(const RestoreRequest& request, bool& originDiffers) {
  Close();
  FRequest = request;
  FResult = {};
  FRestorePointLeft.clear();
  originDiffers = false;
  Log("Starten gegevensherstel...");
  return Attempt("", [&] {
    try {
      // The run folder: unique and private, so nobody else can plant a manifest or a link in it.
      FRunFolder = std::make_unique<TRunFolder>(FContext.tempFolder());
      FOpenReader = std::make_unique<zip::TZipReader>();
      FReader = FOpenReader.get();
      FReader->SetFileName(FRequest.archive);
      FReader->SetPassword(MakeArchivePassword(FContext.passwordPrefix, FRequest.password));

      const std::string manifest = FRunFolder->Manifest();
      ExtractManifest(manifest);
      if (!FRequest.migrate)
        originDiffers =
            ini::ReadProfileString(manifest, "Main", "ComputerNaam", "") != FContext.computerName();
    } catch (...) {
      // The run folder goes before the error is logged.
      Close();
      throw;
    }
  });
}

bool TRestoreRun::Restore(bool proceed) {
  return Attempt(
      "Herstel voltooid!",
      [&] {
        // The archive is closed and the run folder removed before the last line is logged.
        struct CloseOnExit {
          TRestoreRun& run;
          ~CloseOnExit() { run.Close(); }
        } close{*this};
        if (!proceed) throw EAbort();
        if (!FReader) throw EInOutError("De backup is niet geopend.");
        RestoreArchive();
      },
      [this] {
        if (!FRestorePointLeft.empty())
          LogFmt("De vervangen bestanden zijn bewaard in %s",
                 {ToNativeSeparators(FRestorePointLeft)});
      });
}

void TRestoreRun::Close() {
  FReader = nullptr;
  FOpenReader.reset();
  FRunFolder.reset();
}

void TRestoreRun::RestoreArchive() {
  zip::TZipReader& reader = *FReader;
  FolderIndex index;
  FIndex = &index;
  struct Reset {
    FolderIndex*& index;
    ~Reset() { index = nullptr; }
  } reset{FIndex};

  const std::string targetRoot = IncludeTrailingPathDelimiter(FRequest.targetFolder);
  const TRunLock folderLock = LockDataFolder(FRequest.targetFolder, RunKind::Restore);
  const auto log = [this](const std::string& line) { Log(line); };
  // A restore that was killed in the middle is put back first: its point holds what it replaced.
  RecoverUnfinishedRestore(targetRoot, log);
  // Every entry is routed and checked before the first file of the target is touched, and so
  // are the room on the disks and the files that other programs hold.
  Plan plan = PlanEntries(targetRoot);
  // A restore that would write nothing is no restore: the archive is no backup of a data
  // folder (a backup always holds the databases), and a script must not read it as one.
  if (plan.entries.empty())
    throw EZipError(
        "In de backup staat niets om te herstellen: geen databases in Database en geen "
        "documenten in Uitvoer. Er is niets hersteld.");
  CheckPlan(plan, targetRoot);
  FResult.filesReplaced = static_cast<std::int64_t>(plan.replaced.size());
  // The current version of every file about to be replaced is kept first, with the list of
  // every file and folder the run creates; the point holds those lists from then on.
  const std::unique_ptr<TRestorePoint> point = MakeRestorePoint(targetRoot, plan);
  const bool keptFiles = !plan.replaced.empty();
  plan.replaced = {};
  plan.createdFolders = {};
  // What the planning read of the target and the lists now in the point go back to the system
  // before the extraction's threads take their buffers.
  platform::ReleaseFreeMemory();
  struct PointGuard {
    TRestorePoint* point;
    std::string& left;
    ~PointGuard() {
      if (point && !point->Discard()) left = point->Folder();
    }
  } pointGuard{point.get(), FRestorePointLeft};

  const std::int64_t count = reader.Count();
  ResetProgress(/*forgetItem=*/false);
  SetProgressMax(100.0 * static_cast<double>(count));
  FPlaced = 0;
  try {
    ReportProgress(0);
    ExtractPlan(plan, targetRoot);
    if (point) point->Finish();
    FResult.filesRestored = static_cast<std::int64_t>(plan.entries.size());
    LogFmt("%d bestanden hersteld, waarvan %d vervangen",
           {std::to_string(FResult.filesRestored), std::to_string(FResult.filesReplaced)});
  } catch (...) {
    // All or nothing: whatever stopped the run (an error, a full disk, the user), every file it
    // replaced goes back and every file and folder it made goes away, before the error line.
    if (point) {
      try {
        point->RollBack(log);
        if (FPlaced > 0) Log("Het herstel is teruggedraaid: de installatie is weer zoals ze was.");
      } catch (const std::exception& e) {
        Log(std::string("Het terugzetten van de installatie is niet gelukt: ") + e.what() +
            " Het volgende herstel of ongedaan maken in deze map zet het opnieuw terug.");
      }
    }
    throw;
  }
  ReportProgress(100.0 * static_cast<double>(count));
  reader.Close();
  if (point) {
    if (keptFiles)
      LogFmt("De vervangen bestanden zijn bewaard in %s", {ToNativeSeparators(point->Folder())});
    FResult.restorePointFolder = ToNativeSeparators(point->Folder());
    PruneRestorePoints(targetRoot, point->Name());
  }
}

void TRestoreRun::ExtractManifest(const std::string& fileName) {
  const std::int64_t index = FReader->Find(kManifestName);
  if (index < 0) return;
  const zip::ZipEntryInfo info = FReader->Entry(index);
  const auto tooLarge = [&] {
    return zip::EZipDataError("Het bestand \"" + info.name +
                              "\" in de backup is te groot voor een beschrijving van een backup "
                              "(meer dan 64 KB). Er is niets hersteld.");
  };
  if (info.size > kMaxManifestSize) throw tooLarge();
  // The stored size may lie: reading stops at the limit whatever the entry turns out to hold.
  std::string content;
  FReader->Extract(index, [&](const char* data, std::size_t size) {
    if (content.size() + size > kMaxManifestSize) throw tooLarge();
    content.append(data, size);
  });
  // The run folder is private and new, so the file is created, never an existing one opened.
  platform::File file;
  platform::Status s = file.Open(fileName, platform::FileMode::CreateNew, 0600);
  if (s) s = file.WriteAll(content.data(), content.size());
  if (const platform::Status closed = file.Close(); s && !closed) s = closed;
  if (!s)
    throw EInOutError("Het bestand \"" + fileName +
                      "\" kan niet worden geschreven: " + DescribeErrno(s.Code()) + ".");
}

std::unique_ptr<TRestorePoint> TRestoreRun::MakeRestorePoint(const std::string& targetRoot,
                                                             const Plan& plan) {
  const bool createsFiles = std::any_of(plan.entries.begin(), plan.entries.end(),
                                        [](const PlannedEntry& e) { return e.isNew; });
  if (plan.replaced.empty() && !createsFiles) return nullptr;

  auto point = std::make_unique<TRestorePoint>(targetRoot, FContext.now());
  // Copying a database to another disk takes a while: the window is pumped meanwhile.
  point->SetPump([this, last = FContext.tick()]() mutable {
    const std::uint32_t now = FContext.tick();
    if (now - last < 25) return;
    FSink.Pump();
    last = now;
  });
  for (const std::string& rel : plan.replaced) point->Keep(rel);
  for (const PlannedEntry& e : plan.entries)
    if (e.isNew) point->AddCreatedFile(e.rel);
  for (const std::string& rel : plan.createdFolders) point->AddCreatedFolder(rel);
  point->Seal();
  return point;
}

TRestoreRun::Plan TRestoreRun::PlanEntries(const std::string& targetRoot) {
  if (!platform::IsFolder(targetRoot))
    throw EInOutError("De doelmap \"" + targetRoot + "\" bestaat niet (meer).");
  platform::Status rootFailure;
  const std::string realRoot = RealPath(targetRoot, &rootFailure);
  if (realRoot.empty())
    throw EInOutError("De doelmap \"" + targetRoot +
                      "\" kan niet worden gelezen: " + DescribeErrno(rootFailure.Code()) + ".");
  // Where the restore points really are; no route may lead there, not even through a link.
  std::string realPoints = RealPath(JoinPath(targetRoot, kRestorePointsFolder));
  if (realPoints.empty()) realPoints = JoinPath(realRoot, kRestorePointsFolder);
  const long pathLimit = platform::PathLimit(targetRoot);
  std::unordered_map<std::string, long> nameLimits;  // per existing folder

  // The plan is walked on a view of the target: what exists now, plus what the entries before
  // would create, looked up ignoring case as the extraction will look it up, and what the plan
  // makes of each name.
  FolderIndex view;
  // Existing folders already checked: where they really are, and on which disk.
  struct Known {
    std::string realPath;
    std::size_t volume;
  };
  std::unordered_map<std::string, Known> realFolders;
  std::unordered_map<std::uint64_t, std::size_t> volumeOfDevice;
  // The files the run writes, by a hash of their paths folded as Windows compares them: a
  // document that lands on one of them gets a name of its own (a clash of two hashes could only
  // give a document a numbered name it did not need).
  std::unordered_set<std::uint64_t> written;

  Plan plan;
  auto volumeOf = [&](const std::string& folder, const platform::EntryInfo& followed) {
    auto [it, added] = volumeOfDevice.try_emplace(followed.device, plan.volumes.size());
    if (added) plan.volumes.push_back({folder, 0, 0});
    return it->second;
  };
  {
    platform::EntryInfo root;
    if (const platform::Status st =
            platform::QueryEntry(targetRoot, root, platform::Links::Followed);
        !st)
      throw EInOutError("De doelmap \"" + targetRoot +
                        "\" kan niet worden gelezen: " + DescribeErrno(st.Code()) + ".");
    realFolders.emplace(targetRoot, Known{realRoot, volumeOf(targetRoot, root)});
  }

  const std::int64_t count = FReader->Count();
  // At most one planned entry per archive entry: reserved at once, the list of many documents
  // is not copied as it grows.
  plan.entries.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const zip::ZipEntryInfo info = FReader->Entry(i);
    if (info.isDirectory) continue;
    if (UpperAscii(info.name) == "DRAK.INI") continue;
    std::vector<std::string> parts = RouteEntry(info.name);
    if (parts.empty()) continue;
    const bool document = parts.front() == "Rapport";

    auto refuse = [&](const std::string& why) {
      throw EUnsafeEntryError("De backup is geweigerd: het bestand \"" + ShownName(info.name) +
                              "\" in de backup " + why + ". Er is niets hersteld.");
    };
    auto cannot = [&](const std::string& why) {
      throw EInOutError("Het bestand \"" + ShownName(info.name) +
                        "\" kan niet worden hersteld: " + why + ". Er is niets hersteld.");
    };
    for (const std::string* name : {&info.name, &info.rawName})
      for (const std::string& part : SplitName(*name))
        if (UnsafePart(part)) refuse("heeft een ongeldige of gevaarlijke naam");
    for (const std::string& part : parts)
      if (!platform::IsCreatableName(part))
        refuse("heeft de naam \"" + part + "\", die Windows niet toestaat");
    // The product never stores links; written out, one would replace a file with link text.
    if (info.isLink) refuse("is een symbolische koppeling");

    std::string folder = targetRoot;
    std::string realFolder = realRoot;
    std::string existing = targetRoot;  // the deepest folder of the path that exists now
    std::string rel;
    std::vector<std::string> madeFolders;  // relative paths of the folders this entry makes
    std::size_t madeFrom = parts.size() - 1;
    bool isNew = false;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const bool last = p + 1 == parts.size();
      const std::string original = parts[p];
      if (const auto found = view.Find(folder, parts[p])) parts[p] = *found;
      if (last && document && written.count(FoldedHash(JoinPath(folder, parts[p])))) {
        // Two documents of one name (in letter case only, or twice the same): both are kept,
        // the later under a numbered form of its own spelling.
        for (int n = 2;; ++n) {
          std::string candidate = NumberedName(original, n);
          if (const auto found = view.Find(folder, candidate)) candidate = *found;
          const std::string path = JoinPath(folder, candidate);
          const bool* isFolder = view.Planned(folder, candidate);
          if (!(isFolder && *isFolder) && !written.count(FoldedHash(path)) &&
              !platform::IsFolder(path)) {
            parts[p] = candidate;
            break;
          }
        }
        LogFmt(
            " Het bestand \"%s\" staat meer dan eens in de backup en wordt ook hersteld als "
            "\"%s\"",
            {info.name, parts[p]});
      }
      const std::string path = JoinPath(folder, parts[p]);
      rel += (p > 0 ? "/" : "") + parts[p];
      std::string realPath = JoinPath(realFolder, parts[p]);
      if (const bool* isFolder = view.Planned(folder, parts[p])) {
        if (*isFolder == last)
          refuse(last ? "heeft dezelfde naam als een map in de backup"
                      : "ligt in een map die in de backup ook een bestand is");
      } else if (const auto known = realFolders.find(path); !last && known != realFolders.end()) {
        realPath = known->second.realPath;
        existing = path;
      } else if (platform::EntryInfo ls;
                 const platform::Status st = platform::QueryEntry(path, ls)) {
        // The target's own links are the user's configuration: the restore goes through them.
        platform::EntryInfo fs = ls;  // the same entry unless it is a link
        const bool followed = ls.kind != platform::EntryKind::Link ||
                              platform::QueryEntry(path, fs, platform::Links::Followed).Ok();
        const bool isFolder = followed && fs.kind == platform::EntryKind::Folder;
        if (!last) {
          if (ls.kind == platform::EntryKind::Link) {
            if (!followed) cannot("\"" + path + "\" is een koppeling naar een map die er niet is");
            platform::Status failure;
            realPath = RealPath(path, &failure);
            if (realPath.empty())
              cannot("\"" + path + "\" kan niet worden gelezen: " + DescribeErrno(failure.Code()));
          }
          if (!isFolder) cannot("\"" + path + "\" is geen map");
          existing = path;
          realFolders.emplace(path, Known{realPath, volumeOf(path, fs)});
        } else if (isFolder) {
          cannot("\"" + path + "\" is een map");
        } else {
          view.Plan(folder, parts[p], false);
          plan.replaced.push_back(rel);
        }
      } else if (st.Kind() != platform::ErrorKind::NotFound) {
        // Only a name that is certainly not there is created; anything else could hide a file.
        cannot("\"" + path + "\" kan niet worden opgezocht: " + DescribeErrno(st.Code()));
      } else {
        long& limit = nameLimits[existing];
        if (limit == 0) limit = platform::NameLimit(existing);
        if (platform::NameLength(parts[p]) > limit)
          cannot("de naam \"" + parts[p] + "\" is langer dan de " + std::to_string(limit) +
                 " bytes die het bestandssysteem toestaat");
        view.Added(folder, parts[p]);
        view.Plan(folder, parts[p], !last);
        if (last) {
          isNew = true;  // and so on the point's list of created files
        } else {
          if (madeFolders.empty()) madeFrom = p;
          madeFolders.push_back(rel);
        }
      }
      if (IsInside(realPath, realPoints))
        cannot("\"" + path + "\" ligt in de map met herstelpunten");
      folder = path;
      realFolder = realPath;
    }
    if (platform::NameLength(folder) >= pathLimit)
      cannot("het pad is langer dan de " + std::to_string(pathLimit - 1) +
             " bytes die het bestandssysteem toestaat");
    written.insert(FoldedHash(folder));
    Plan::Volume& volume = plan.volumes[realFolders.at(existing).volume];
    volume.bytes += info.size;
    volume.entries += 1 + madeFolders.size();
    for (std::string& made : madeFolders) plan.createdFolders.push_back(std::move(made));
    plan.entries.push_back({i, std::move(rel), madeFrom, isNew});
  }
  return plan;
}

void TRestoreRun::CheckPlan(const Plan& plan, const std::string& targetRoot) {
  // Every file and folder takes whole blocks, and the file system wants a little for itself.
  for (const Plan::Volume& v : plan.volumes) {
    if (v.entries == 0) continue;
    platform::DiskSpace space;
    if (!platform::QueryDiskSpace(v.folder, space)) continue;  // a disk that does not say
    const std::uint64_t block = std::max<std::uint64_t>(space.blockSize, 512);
    const std::uint64_t needed = v.bytes + v.entries * block + (1u << 20);
    if (needed > space.available)
      throw EInOutError(
          "Er is niet genoeg ruimte op de schijf van \"" + v.folder + "\": de backup heeft " +
          SizeToText(static_cast<std::int64_t>(needed)) + " nodig en er is " +
          SizeToText(static_cast<std::int64_t>(space.available)) + " vrij. Er is niets hersteld.");
  }
  // One question per file (an open and a lock test): many files are asked on a few threads.
  const std::vector<std::string>& files = plan.replaced;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first{files.size()};  // the first file in plan order found in use
  auto probe = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size() && i < first.load();)
      if (platform::FileInUseByOtherProcess(targetRoot + files[i])) {
        std::size_t seen = first.load();
        while (i < seen && !first.compare_exchange_weak(seen, i)) {
        }
      }
  };
  platform::RunOnThreads(static_cast<unsigned>(std::min<std::size_t>(files.size() / 256, 7)),
                         probe);
  if (first < files.size()) {
    std::string path = targetRoot + files[first];
    for (char& c : path)
      if (c == '/') c = platform::PathDelim;
    throw EInOutError("Het bestand \"" + path +
                      "\" is in gebruik; sluit Quarn af en probeer het opnieuw.");
  }
}

// Removes what a restore or backup that was killed left in the folders a restore writes into
// (Database and the Uitvoer tree below Rapport), before anything is written there. Only files
// named as our temporary files whose process is gone are removed.
void TRestoreRun::RemoveStaleFiles(const std::string& targetRoot) {
  // A link to a folder above is entered once.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    platform::EntryInfo info;
    if (!platform::QueryEntry(folder, info, platform::Links::Followed) ||
        info.kind != platform::EntryKind::Folder)
      return;
    if (!visited.insert({info.device, info.fileId}).second) return;
    RemoveStaleTemporaryFiles(folder);
    std::vector<std::string> subFolders;
    std::vector<platform::FolderEntry> entries;
    (void)platform::ListFolder(folder, entries);
    for (const platform::FolderEntry& e : entries)
      if (e.kind != platform::EntryKind::File) subFolders.push_back(JoinPath(folder, e.name));
    for (const std::string& sub : subFolders) walk(sub);
  };
  if (const auto database = FIndex->Find(targetRoot, "Database"))
    RemoveStaleTemporaryFiles(JoinPath(targetRoot, *database));
  if (const auto rapport = FIndex->Find(targetRoot, "Rapport")) {
    const std::string folder = JoinPath(targetRoot, *rapport);
    if (const auto uitvoer = FIndex->Find(folder, "Uitvoer")) walk(JoinPath(folder, *uitvoer));
  }
}

// Writes the planned entries into the target: several at a time on worker threads, each
// replacing its file only once the new content is on the disk, in plan order, with the log
// lines and the progress of each entry in that order on this thread.
void TRestoreRun::ExtractPlan(const Plan& plan, const std::string& targetRoot) {
  RemoveStaleFiles(targetRoot);
  // The folders whose lists of names the run changes: they go to the disk at the end.
  std::vector<std::string> changed;
  std::unordered_set<std::string> changedSet;
  auto changes = [&](const std::string& folder) {
    if (changedSet.insert(folder).second) changed.push_back(folder);
  };
  // The folder handles of the last few folders, shared by their files: the entries of a folder
  // mostly come together.
  std::unordered_map<std::string, std::shared_ptr<const platform::Folder>> dirs;
  std::size_t next = 0;
  TExtractionEngine::Handlers handlers;
  handlers.next = [&](ExtractionTarget& target) {
    if (next == plan.entries.size()) return false;
    const PlannedEntry& entry = plan.entries[next++];
    // The plan holds every name as it is in the target or will be made; the folders this entry
    // is the first to need are made now.
    std::string folder = targetRoot;
    const std::vector<std::string> parts = SplitName(entry.rel);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string path = JoinPath(folder, parts[i]);
      if (i >= entry.madeFrom) {
        MakeFolder(path);
        changes(folder);
      }
      folder = path;
    }
    auto dir = dirs.find(folder);
    if (dir == dirs.end()) {
      if (dirs.size() >= 16) dirs.clear();  // the files under way keep theirs open
      auto opened = std::make_shared<platform::Folder>();
      if (const platform::Status st = opened->Open(folder); !st)
        throw EInOutError("De map \"" + folder +
                          "\" kan niet worden geopend: " + DescribeErrno(st.Code()) + ".");
      dir = dirs.emplace(folder, std::move(opened)).first;
    }
    target.dir = dir->second;
    target.entry = FReader->EntryData(entry.index);
    target.folder = folder;
    target.name = parts.back();
    target.isNew = entry.isNew;
    if (target.entry.info.hasModified)
      target.modified = ToDosResolution(target.entry.info.modified);
    changes(folder);
    return true;
  };
  handlers.progress = [this](const zip::ZipEntryInfo& item, int percent) {
    ItemProgress(" Decomprimeren van %s (%s)", item.name, static_cast<std::int64_t>(item.size),
                 percent);
  };
  handlers.idle = [this] { FSink.Pump(); };
  handlers.placed = [this] { ++FPlaced; };
  TExtractionEngine(*FReader).Run(handlers);
  dirs.clear();
  TExtractionEngine::FlushFolders(changed);
}

}  // namespace drak
