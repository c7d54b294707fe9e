// The backup run: manifest, encrypted archive, move to the destination, optional tool copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Globals.h"
#include "core/RunBase.h"

namespace drak {

class TBackupRun : private TRunBase {
 public:
  // The page keeps one run object for its whole life and calls Execute() per click.
  TBackupRun(TGlobals& globals, IRunObserver& observer, RunContext context);

  // The start button's work: "Starten van de backup", DoBackup, then "Backup voltooid!" or one
  // "FOUT: [class] message" line. Returns true when the backup succeeded.
  bool Execute();

  // The run itself; throws on failure.
  void DoBackup();

  // Called with the archive's temporary path once it is written and on the disk, just before
  // it is read back; lets a test damage it there.
  void SetBeforeCheck(std::function<void(const std::string& archivePath)> hook) {
    FBeforeCheck = std::move(hook);
  }

  // Folder ("TargetFolder" + delimiter), base name, " (dd-mm-yy)" when asked, ".zip".
  static std::string ComposeDestinationPath(const TGlobals& globals, FileTime now);

 private:
  // Writes the seven manifest values into the INI file at path and flushes it.
  void WriteManifest(const std::string& path);
  // Writes the encrypted archive at path (which must not exist yet), puts it on the disk and
  // reads every entry back; throws when any of it fails.
  void CreateArchive(const std::string& path);

  TGlobals& FGlobals;
  std::function<void(const std::string&)> FBeforeCheck;
};

}  // namespace drak
