// The backup run: manifest, encrypted archive, move to the destination, optional tool copy.
#pragma once

#include <cstdint>
#include <string>

#include "core/Globals.h"
#include "core/RunObserver.h"

namespace drak {

class TBackupRun {
 public:
  // The page keeps one run object for its whole life and calls Execute() per click.
  TBackupRun(TGlobals& globals, IRunObserver& observer, RunContext context);

  // The start button's work: "Starten van de backup", DoBackup, then "Backup voltooid!" or one
  // "FOUT: [class] message" line. Returns true when the backup succeeded.
  bool Execute();

  // The run itself; throws on failure.
  void DoBackup();

  // Folder ("TargetFolder" + delimiter), base name, " (dd-mm-yy)" when asked, ".zip".
  static std::string ComposeDestinationPath(const TGlobals& globals, FileTime now);

 private:
  TGlobals& FGlobals;
  IRunObserver& FObserver;
  RunContext FContext;
};

}  // namespace drak
