// Run locks: one run at a time per archive and per data folder, across processes, users of
// one computer, PID namespaces and the computers that share a network folder.
#pragma once

#include <memory>
#include <string>

#include "platform/FileLock.h"

namespace drak {

enum class RunKind { Backup, Restore, Undo };

// A run lock that this process holds; let go, and its file removed, when the last object
// holding it goes. The system frees it as well when the process ends in any other way.
class TRunLock {
 public:
  TRunLock() = default;

  bool IsTaken() const { return FFile && FFile->IsTaken(); }

 private:
  friend TRunLock LockArchive(const std::string&);
  friend TRunLock LockDataFolder(const std::string&, RunKind);
  std::shared_ptr<platform::LockFile> FFile;
};

// The name of the lock file of an archive, in the archive's folder: ".~drak-<16 hex>.lock",
// the hex digits from the archive's name in any letter case (so "Backup.zip" and "backup.zip"
// meet where the file system ignores case); short whatever the archive's name is.
std::string ArchiveLockName(const std::string& archiveFileName);
// The name of the lock file in a data folder, beside its Database folder (a backup stores only
// what is below Database and Rapport/Uitvoer).
inline constexpr const char* kDataFolderLockName = ".~drak-map.lock";

// Takes the lock of the archive a backup writes to. Throws EInOutError when another run holds
// it ("Er loopt al een backup naar ...", naming its computer and process) or when it cannot be
// made.
TRunLock LockArchive(const std::string& archivePath);

// Takes the lock of a data folder for a run of `kind`; a part of a run that takes it again
// while the run holds it (an undo inside a restore) shares the run's lock. Throws EInOutError when
// another run holds it, saying which kind of run on which computer and process, or when it cannot
// be made. A folder that does not exist is left to the run to report; a backup of a folder in which
// this user cannot create a file goes on without a lock: no run of this user can change that folder
// either.
TRunLock LockDataFolder(const std::string& dataFolder, RunKind kind);

}  // namespace drak
