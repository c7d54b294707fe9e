// The restore run: reads a backup archive and puts its databases and documents into a data folder.
#pragma once

#include <cstdint>
#include <string>

#include "core/Globals.h"
#include "core/RunObserver.h"

namespace drak {

class TRestoreRun {
 public:
  // The page keeps one run object for its whole life and calls Execute() per click.
  TRestoreRun(TGlobals& globals, IRunObserver& observer, RunContext context);

  // The start button's work: "Starten gegevensherstel...", RestoreArchive, then
  // "Herstel voltooid!" or one "FOUT: [class] message" line. Returns true on success.
  bool Execute();

  // The restore itself; throws on failure (EAbort when the user says No to the origin question).
  void RestoreArchive();

 private:
  TGlobals& FGlobals;
  IRunObserver& FObserver;
  RunContext FContext;
  std::string FLastItemName;  // kept between runs
};

}  // namespace drak
