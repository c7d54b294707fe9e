// The backup run: manifest, encrypted archive, move to the destination, optional tool copy.
#include "core/BackupRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Archive.h"
#include "core/ArchiveVerify.h"
#include "core/Errors.h"
#include "core/Password.h"
#include "core/ReplacementFile.h"
#include "core/TempNames.h"
#include "core/Tools.h"
#include "core/ini/ProfileFile.h"
#include "core/zip/ZipWriter.h"

namespace drak {

namespace {

// Moment of the last message pump done by the backup log; 0 means never.
std::uint32_t LastLogPumpTick = 0;
// Last percentage reported for the entry being written; 0 means none yet.
std::int32_t LastItemProgress = 0;

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of(platform::PathDelim);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of(platform::PathDelim);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Progress points of the check after writing, per entry, on top of the 100 of its writing:
// reading the archive back takes about a tenth of a backup's time.
constexpr double kCheckPointsPerEntry = 10;

// A short name beside `path` that does not exist yet (so a final name up to the file system's
// limit still gets one); hidden, never ending in ".zip". Throws EInOutError when the folder
// cannot be looked into.
std::string TemporarySibling(const std::string& path) {
  const std::string folder = FolderOf(path);
  int err = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + NewTemporaryName();
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    err = errno;
    if (err == ENOENT) return candidate;
    if (err != EINTR) break;
  }
  throw EInOutError("In de doelmap " + (folder.empty() ? std::string(".") : folder) +
                    " kan geen tijdelijk bestand worden gemaakt (" + DescribeErrno(err) + ")");
}

// The ZIP writer first writes the archive as its temporary name followed by "." and six
// characters and renames it at the end; a killed run leaves that file behind. Removes those of
// processes that are gone, together with our own temporary files, directly in `folder`. Only
// regular files of this user are touched, never a link.
void RemoveStaleArchiveFiles(const std::string& folder) {
  const std::string root = folder.empty() ? std::string(".") : folder;
  RemoveStaleTemporaryFiles(root);
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  constexpr std::size_t kWriterSuffix = 7;  // ".XXXXXX"
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= kWriterSuffix || name[name.size() - kWriterSuffix] != '.') continue;
    long pid = 0;
    if (!IsOwnTemporaryName(name.substr(0, name.size() - kWriterSuffix), &pid) ||
        !ProcessIsGone(pid))
      continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(dfd, name.c_str(), 0);
  }
  ::closedir(dir);
}

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw EInOutError("Het bestand " + path + " kan niet naar de schijf worden geschreven (" +
                      DescribeErrno(err) + ")");
  }
  ::close(fd);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: some file systems refuse fsync on folders
    ::close(fd);
  }
}

// Replaces target by source in one step; both lie in the same folder.
void ReplaceFile(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0)
    throw EInOutError("Het bestand " + target + " kan niet worden geplaatst (" +
                      DescribeErrno(errno) + ")");
  SyncFolder(FolderOf(target));
}

// Copies source to target through a temporary file beside target, keeping the file's mode; an
// existing target is replaced only once the copy is complete and on the disk.
void CopyFileReplacing(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw EInOutError("Het bestand " + source + " kan niet worden gelezen (" +
                      DescribeErrno(errno) + ")");
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  ::fstat(in, &st);
  TReplacementFile copy(FolderOf(target), NameOf(target));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EInOutError("Het bestand " + source + " kan niet worden gelezen (" +
                        DescribeErrno(errno) + ")");
    if (n == 0) break;
    copy.Write(buf, static_cast<std::size_t>(n));
  }
  copy.SetMode(st.st_mode & 07777);
  copy.Commit();
}

}  // namespace

TBackupRun::TBackupRun(TGlobals& globals, IRunObserver& observer, RunContext context)
    : FGlobals(globals),
      FObserver(observer),
      FContext(std::move(context)),
      FLog(FObserver, FContext, LastLogPumpTick) {}

std::string TBackupRun::ComposeDestinationPath(const TGlobals& globals, FileTime now) {
  return ComposeArchivePath(globals.GetStringItem("TargetFolder"),
                            globals.GetStringItem("TargetFilename"),
                            globals.GetBooleanItem("TargetFilenameAddDate"), now);
}

bool TBackupRun::Execute() {
  Log("Starten van de backup");
  try {
    DoBackup();
    Log("Backup voltooid!");
    return true;
  } catch (const std::exception& e) {
    LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
    return false;
  }
}

void TBackupRun::DoBackup() {
  const std::string destination = ComposeDestinationPath(FGlobals, FContext.now());
  FGlobals.SetStringItem("Bestandsnaam", destination);
  LogFmt("Backup bestand: %s", {destination});

  // The run folder is new and private to this user, so nobody else can have put a DRAK.ini
  // or a link into it.
  const std::string runFolder = CreatePrivateRunFolder(FContext.tempFolder());
  FGlobals.SetStringItem("Temp", runFolder);
  const std::string manifest = runFolder + "DRAK.ini";
  std::string tempArchive;

  try {
    WriteManifest(manifest);
    const std::string destinationFolder = FolderOf(destination);
    if (!IsFolder(destinationFolder.empty() ? "." : destinationFolder))
      throw EInOutError("De doelmap " + destinationFolder + " bestaat niet");

    // The archive grows under a temporary name beside its destination and replaces an
    // earlier backup of the same name only once it is complete, on the disk and read back.
    RemoveStaleArchiveFiles(destinationFolder);
    tempArchive = TemporarySibling(destination);
    CreateArchive(tempArchive);

    Log("Verplaatsen naar bestemming...");
    ReplaceFile(tempArchive, destination);
    tempArchive.clear();

    if (FGlobals.GetBooleanItem("CopyDRAK")) {
      Log("Kopieren van de Backup & Migratie Tool naar de bestemming...");
      CopyFileReplacing(FContext.programFile, destinationFolder + NameOf(FContext.programFile));
    }
  } catch (...) {
    if (!tempArchive.empty()) ::unlink(tempArchive.c_str());
    ::unlink(manifest.c_str());
    ::rmdir(runFolder.c_str());
    throw;
  }
  ::unlink(manifest.c_str());
  ::rmdir(runFolder.c_str());
}

void TBackupRun::WriteManifest(const std::string& path) {
  const RegionalSettings& rs = Regional();
  const std::string sep = "'" + rs.timeSeparator + "'";
  const std::string created =
      FormatLocal("dd-MM-yyyy HH" + sep + "mm" + sep + "ss.zzz", ToLocal(FContext.now()));
  ini::WriteProfileString(path, "Main", "ComputerNaam", FContext.computerName());
  ini::WriteProfileString(path, "Main", "Aangemaakt", created);
  ini::WriteProfileString(path, "Main", "Bestandsnaam", FGlobals.GetStringItem("Bestandsnaam"));
  ini::WriteProfileString(path, "Main", "Licentiecode", FGlobals.GetStringItem("LicentieCode"));
  ini::WriteProfileString(path, "Files", "BronMap", FGlobals.GetStringItem("SourceFolder"));
  ini::WriteProfileString(path, "Files", "Omvang", FGlobals.GetStringItem("FilesOmvang"));
  ini::WriteProfileString(path, "Files", "Aantal", FGlobals.GetStringItem("FilesAantal"));
  ini::FlushProfileFile(path);
}

void TBackupRun::CreateArchive(const std::string& path) {
  FLastItemName.clear();
  FProgressTotal = 0;
  zip::TZipWriter writer;
  const std::string source = FGlobals.GetStringItem("SourceFolder");
  const std::string password =
      MakeArchivePassword(FContext.passwordPrefix, FGlobals.GetStringItem("TargetFilePassword"));
  writer.SetFileName(path);
  writer.SetPassword(password);
  writer.SetSpillFolder(FGlobals.GetStringItem("Temp"));
  Log("Voorbereiden...");
  AddBackupEntries(writer, FGlobals.GetStringItem("Temp"), source);

  const auto count = static_cast<std::int32_t>(writer.Count());
  LogFmt("Comprimeren van %d bestanden....", {std::to_string(count)});
  FObserver.ShowProgress();
  struct HideOnExit {
    IRunObserver& observer;
    ~HideOnExit() { observer.HideProgress(); }
  } hide{FObserver};
  // Writing fills count x 100; the check after it has the rest of the bar.
  const double written = static_cast<double>(count) * 100;
  const double full = written + static_cast<double>(count) * kCheckPointsPerEntry;
  FObserver.SetProgressRange(0, full);
  FObserver.SetProgressPosition(FProgressTotal);

  writer.SetOnItemProgress([this](const std::string& name, std::int64_t size, int progress) {
    ArchiveItemProgress(name, size, progress);
  });
  // Between two percentages of a large database, and during the final write that only copies
  // and encrypts, the window is kept alive through the progress bar's pump.
  writer.SetOnIdle([this] { FObserver.SetProgressPosition(FProgressTotal); });
  writer.SetOnWriteProgress([this](double) { FObserver.SetProgressPosition(FProgressTotal); });
  writer.Save();
  FObserver.SetProgressPosition(written);
  SyncFile(path);
  if (FBeforeCheck) FBeforeCheck(path);

  std::vector<std::string> names;
  names.reserve(writer.Entries().size());
  for (const auto& e : writer.Entries()) names.push_back(e.storedName);
  Log("Controleren van de backup...");
  const std::int64_t checked =
      VerifyArchive(path, password, &names, [&](std::int64_t done, std::int64_t total) {
        const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1;
        FObserver.SetProgressPosition(written + (full - written) * share);
      });
  FObserver.SetProgressPosition(full);
  LogFmt("Backup gecontroleerd: %d bestanden in orde", {std::to_string(checked)});
}

void TBackupRun::ArchiveItemProgress(const std::string& storedName, std::int64_t size,
                                     int progress) {
  if (storedName != FLastItemName) {
    LogFmt(" Comprimeren van %s (%s)", {storedName, SizeToText(size)});
    FLastItemName = storedName;
    LastItemProgress = 0;
  }
  if (LastItemProgress == 0 || progress != LastItemProgress) {
    FProgressTotal += progress - LastItemProgress;
    FObserver.SetProgressPosition(FProgressTotal);
    LastItemProgress = progress;
  }
}

}  // namespace drak
