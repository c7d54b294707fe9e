// The backup run: manifest, encrypted archive, move to the destination, optional tool copy.
#include "core/backup/BackupRun.h"

#include <memory>

#include "core/backup/Archive.h"
#include "core/backup/ArchiveVerify.h"
#include "core/Errors.h"
#include "core/Password.h"
#include "core/files/ReplacementFile.h"
#include "core/files/TempNames.h"
#include "core/Tools.h"
#include "core/ini/ProfileFile.h"
#include "core/run/RunLock.h"
#include "core/zip/ZipWriter.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Platform.h"
#include "platform/Memory.h"

namespace drak {

namespace {

// Moment of the last message pump done by the backup log; 0 means never.
std::uint32_t LastLogPumpTick = 0;

// Progress points of the check after writing, per entry, on top of the 100 of its writing:
// reading the archive back takes about a tenth of a backup's time.
constexpr double kCheckPointsPerEntry = 10;

// A short name beside `path` that does not exist yet (so a final name up to the file system's
// limit still gets one); hidden, never ending in ".zip". Throws EInOutError when the folder
// cannot be looked into.
std::string TemporarySibling(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  platform::Status failure;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + NewTemporaryName();
    platform::EntryInfo info;
    failure = platform::QueryEntry(candidate, info);
    if (failure.Ok()) continue;  // taken: another name
    if (failure.Kind() == platform::ErrorKind::NotFound) return candidate;
    break;
  }
  if (failure.Ok())
    failure = platform::Status(platform::SystemErrorCode(platform::ErrorKind::Exists));
  throw EInOutError("In de doelmap " + (folder.empty() ? std::string(".") : folder) +
                    " kan geen tijdelijk bestand worden gemaakt (" + DescribeErrno(failure.Code()) +
                    ")");
}

// Replaces target by source in one step; both lie in the same folder. Source is DRAK's own new
// file, which a virus scanner may still be reading.
void ReplaceFile(const std::string& source, const std::string& target) {
  if (const auto s = platform::RetryWhileHeld([&] { return platform::RenameOver(source, target); });
      !s)
    throw EInOutError("Het bestand " + target + " kan niet worden geplaatst (" +
                      DescribeErrno(s.Code()) + ")");
  (void)platform::FlushFolder(ExtractFilePath(target));  // best effort
}

// Copies source to target through a temporary file beside target, keeping the file's mode; an
// existing target is replaced only once the copy is complete and on the disk.
void CopyFileReplacing(const std::string& source, const std::string& target) {
  auto unreadable = [&](platform::Status s) {
    return EInOutError("Het bestand " + source + " kan niet worden gelezen (" +
                       DescribeErrno(s.Code()) + ")");
  };
  platform::File in;
  if (const auto s = in.Open(source, platform::FileMode::Read); !s) throw unreadable(s);
  platform::EntryInfo info;
  (void)in.Query(info);
  TReplacementFile copy(ExtractFilePath(target), ExtractFileName(target));
  char buf[1 << 16];
  for (;;) {
    std::size_t n = 0;
    if (const auto s = in.Read(buf, sizeof buf, n); !s) throw unreadable(s);
    if (n == 0) break;
    copy.Write(buf, n);
  }
  copy.SetMode(info.permissions);
  copy.Commit();
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& end) {
  if (name.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = name[name.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

// A database that another program (Quarn) has open for writing would be copied half-written.
// Its Jet lock file "<name>.ldb" beside it is held while it is open; one left by a crash is
// held by nobody and is no reason to stop.
void RefuseDatabasesInUse(const std::string& dataFolder) {
  const std::string root = IncludeTrailingPathDelimiter(dataFolder);
  const auto database = platform::FindNameIgnoringCase(root, "Database");
  if (!database) return;
  const std::string folder = root + *database + platform::PathDelim;
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, entries)) return;  // the backup itself says what is wrong
  for (const auto& e : entries) {
    if (!EndsWithIgnoringCase(e.name, ".mdb")) continue;
    const std::string stem = e.name.substr(0, e.name.size() - 4);
    const auto lockFile = platform::FindNameIgnoringCase(folder, stem + ".ldb");
    if (platform::FileInUseByOtherProcess(folder + e.name) ||
        (lockFile && platform::FileInUseByOtherProcess(folder + *lockFile)))
      throw EInOutError("De database " + folder + e.name +
                        " is in gebruik door een ander programma; sluit Quarn af en probeer "
                        "het opnieuw");
  }
}

// Refuses a destination whose folder is missing or no folder, or whose name or path the
// folder's file system cannot hold, before anything is compressed.
void CheckDestination(const std::string& destination) {
  const std::string folder = ExtractFilePath(destination);
  const std::string where = folder.empty() ? std::string(".") : folder;
  if (!platform::IsFolder(where)) {
    platform::EntryInfo info;
    if (platform::QueryEntry(where, info, platform::Links::Followed).Ok())
      throw EInOutError("De doelmap " + folder + " is geen map maar een bestand");
    throw EInOutError("De doelmap " + folder + " bestaat niet");
  }
  const std::string name = ExtractFileName(destination);
  const long nameLimit = platform::NameLimit(where);
  if (platform::NameLength(name) > nameLimit)
    throw EInOutError("De naam van de backup \"" + name +
                      "\" is te lang voor het bestandssysteem van de doelmap (" +
                      std::to_string(platform::NameLength(name)) + ", ten hoogste " +
                      std::to_string(nameLimit) + "); kies een kortere naam");
  const long pathLimit = platform::PathLimit(where);
  if (platform::NameLength(destination) >= pathLimit)
    throw EInOutError("Het pad van de backup " + destination +
                      " is te lang voor het bestandssysteem van de doelmap (" +
                      std::to_string(platform::NameLength(destination)) + ", ten hoogste " +
                      std::to_string(pathLimit - 1) + "); kies een kortere naam of map");
}

}  // namespace

TBackupRun::TBackupRun(IRunSink& sink, RunContext context)
    : TRunBase(sink, std::move(context), LastLogPumpTick) {}

std::string TBackupRun::ComposeDestinationPath(const BackupRequest& request, FileTime now) {
  return ComposeArchivePath(request.targetFolder, request.targetFilename, request.addDate, now);
}

bool TBackupRun::Execute(const BackupRequest& request) {
  FRequest = &request;
  FResult = {};
  struct Forget {
    const BackupRequest*& request;
    ~Forget() { request = nullptr; }
  } forget{FRequest};
  return TRunBase::Execute("Starten van de backup", "Backup voltooid!", [this] { DoBackup(); });
}

void TBackupRun::DoBackup() {
  // A password that would turn into another one (every character the archive's code page
  // cannot hold becomes '?') is refused before anything is written.
  if (const std::string problem = PasswordCodePageProblem(FRequest->password); !problem.empty())
    throw EPasswordError(problem);
  const std::string destination = ComposeDestinationPath(*FRequest, FContext.now());
  FResult.destination = destination;
  LogFmt("Backup bestand: %s", {destination});

  const std::string destinationFolder = ExtractFilePath(destination);
  CheckDestination(destination);

  // One run at a time writes this archive and uses this data folder; nothing is written before
  // both are ours and no database is open elsewhere.
  const TRunLock archiveLock = LockArchive(destination);
  const TRunLock folderLock = LockDataFolder(FRequest->sourceFolder, RunKind::Backup);
  RefuseDatabasesInUse(FRequest->sourceFolder);

  // The run folder is new and private to this user, so nobody else can have put a DRAK.ini
  // or a link into it.
  const TRunFolder runFolder(FContext.tempFolder());
  FResult.runFolder = runFolder.Path();
  WriteManifest(runFolder.Manifest());

  // The archive grows under a temporary name beside its destination and replaces an earlier
  // backup of the same name only once it is complete, on the disk and read back. Held while it
  // is ours, so that no other run takes it for a leftover.
  RemoveStaleTemporaryFiles(destinationFolder.empty() ? std::string(".") : destinationFolder);
  struct TemporaryArchive {
    std::string path;  // empty once it has replaced the destination
    platform::FileHold hold;
    ~TemporaryArchive() {
      if (!path.empty()) (void)platform::RetryWhileHeld([&] { return platform::RemoveFile(path); });
    }
  } tempArchive{TemporarySibling(destination), {}};
  CreateArchive(tempArchive.path, tempArchive.hold);

  Log("Verplaatsen naar bestemming...");
  ReplaceFile(tempArchive.path, destination);
  tempArchive.path.clear();
  tempArchive.hold.Release();

  if (FRequest->copyTool) {
    Log("Kopieren van de Backup & Migratie Tool naar de bestemming...");
    CopyFileReplacing(FContext.programFile,
                      destinationFolder + ExtractFileName(FContext.programFile));
  }
}

void TBackupRun::WriteManifest(const std::string& path) {
  const RegionalSettings& rs = Regional();
  const std::string sep = "'" + rs.timeSeparator + "'";
  const std::string created =
      FormatLocal("dd-MM-yyyy HH" + sep + "mm" + sep + "ss.zzz", ToLocal(FContext.now()));
  ini::WriteProfileString(path, "Main", "ComputerNaam", FContext.computerName());
  ini::WriteProfileString(path, "Main", "Aangemaakt", created);
  ini::WriteProfileString(path, "Main", "Bestandsnaam", FResult.destination);
  ini::WriteProfileString(path, "Main", "Licentiecode", FRequest->licenceCode);
  ini::WriteProfileString(path, "Files", "BronMap", ToNativeSeparators(FRequest->sourceFolder));
  ini::WriteProfileString(path, "Files", "Omvang", FRequest->filesSize);
  ini::WriteProfileString(path, "Files", "Aantal", FRequest->filesCount);
  ini::FlushProfileFile(path);
}

void TBackupRun::CreateArchive(const std::string& path, platform::FileHold& hold) {
  ResetProgress(/*forgetItem=*/true);
  // The writer goes before the check, which needs only the stored names: its list of entries
  // and its threads' buffers would otherwise stay beside the check's own directory.
  auto owner = std::make_unique<zip::TZipWriter>();
  zip::TZipWriter& writer = *owner;
  const std::string source = FRequest->sourceFolder;
  const std::string password = MakeArchivePassword(FContext.passwordPrefix, FRequest->password);
  writer.SetFileName(path);
  writer.SetPassword(password);
  writer.SetSpillFolder(FResult.runFolder);
  writer.SetListing(FRequest->listing);
  Log("Voorbereiden...");
  AddBackupEntries(writer, FResult.runFolder, source);
  for (const zip::TZipNameClash& c : writer.NameClashes()) {
    if (c.sameStoredName)
      LogFmt(
          "Waarschuwing: de naam %s komt twee keer voor, in UTF-8 en in Windows-1252; beide "
          "worden opgeslagen, maar voor Windows is het dezelfde naam",
          {c.first});
    else
      LogFmt(
          "Waarschuwing: de namen %s en %s verschillen alleen in hoofdletters; beide worden "
          "opgeslagen, maar voor Windows is het dezelfde naam",
          {c.first, c.second});
  }

  std::int64_t listedBytes = 0;
  for (const zip::TZipListedEntry& e : writer.Entries())
    if (!e.folder) listedBytes += e.listedSize;
  FSink.EntriesListed(listedBytes);

  const auto count = static_cast<std::int32_t>(writer.Count());
  LogFmt("Comprimeren van %d bestanden....", {std::to_string(count)});
  // Writing fills count x 100; the check after it has the rest of the bar.
  const double written = static_cast<double>(count) * 100;
  const double full = written + static_cast<double>(count) * kCheckPointsPerEntry;
  SetProgressMax(full);
  ReportProgress(ProgressTotal());

  writer.SetOnItemProgress([&](const std::string& name, std::int64_t size, int progress) {
    // The writer creates the file as it starts and reports its first entry straight after.
    if (!hold.IsHeld()) (void)hold.Hold(path);
    ItemProgress(" Comprimeren van %s (%s)", name, size, progress);
  });
  // Between two percentages of a large database, and during the final write that only copies
  // and encrypts, the window is kept alive by the progress report, on which it pumps.
  writer.SetOnIdle([this] { ReportProgress(ProgressTotal()); });
  writer.SetOnWriteProgress([this](double) { ReportProgress(ProgressTotal()); });
  writer.Save();  // on the disk when it returns
  ReportProgress(written);
  if (platform::EntryInfo info; platform::QueryEntry(path, info)) FResult.bytes = info.size;
  if (FBeforeCheck) {
    // The hook may write the file anew under the same name, which Windows refuses while any
    // handle is open on it.
    hold.Release();
    FBeforeCheck(path);
    (void)hold.Hold(path);
  }

  std::vector<std::string> names;
  names.reserve(writer.Entries().size());
  for (const auto& e : writer.Entries()) names.push_back(e.storedName);
  // How the large files were cut into blocks: the check decodes their blocks on all threads.
  const std::vector<zip::TZipEntryBlocks> blocks = writer.BlockLengths();
  owner.reset();
  platform::ReleaseFreeMemory();
  Log("Controleren van de backup...");
  const std::int64_t checked = VerifyArchive(
      path, password, &names,
      [&](std::int64_t done, std::int64_t total) {
        const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1;
        ReportProgress(written + (full - written) * share);
      },
      0, &blocks);
  ReportProgress(full);
  FResult.entries = checked;
  LogFmt("Backup gecontroleerd: %d bestanden in orde", {std::to_string(checked)});
}

}  // namespace drak
