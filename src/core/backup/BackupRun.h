// The backup run: manifest, encrypted archive, move to the destination, optional tool copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/run/RunBase.h"
#include "core/run/RunRequest.h"
#include "platform/FileLock.h"

namespace drak {

class TBackupRun : private TRunBase {
 public:
  // The page keeps one run object for its whole life and calls Execute() per click.
  TBackupRun(IRunSink& sink, RunContext context);

  // The start button's work: "Starten van de backup", DoBackup, then "Backup voltooid!" or one
  // "FOUT: [class] message" line. Returns true when the backup succeeded; Result() then tells
  // what the run did, also after a failure.
  bool Execute(const BackupRequest& request);
  const BackupResult& Result() const { return FResult; }

  // Called with the archive's temporary path once it is written and on the disk, just before
  // it is read back; lets a test damage it there.
  void SetBeforeCheck(std::function<void(const std::string& archivePath)> hook) {
    FBeforeCheck = std::move(hook);
  }

  // Folder ("TargetFolder" + delimiter), base name, " (dd-mm-yy)" when asked, ".zip".
  static std::string ComposeDestinationPath(const BackupRequest& request, FileTime now);

 private:
  // The run itself; throws on failure.
  void DoBackup();
  // Writes the seven manifest values into the INI file at path and flushes it.
  void WriteManifest(const std::string& path);
  // Writes the encrypted archive at path (which must not exist yet), puts it on the disk and
  // reads every entry back; throws when any of it fails. `hold` holds the file from its first
  // entry on.
  void CreateArchive(const std::string& path, platform::FileHold& hold);

  const BackupRequest* FRequest = nullptr;  // while Execute runs
  BackupResult FResult;
  std::function<void(const std::string&)> FBeforeCheck;
};

}  // namespace drak
