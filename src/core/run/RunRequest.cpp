// The run requests read from the settings store, and the results written back into it.
#include "core/run/RunRequest.h"

#include "core/Tools.h"

namespace drak {

// Leaves listing unset: a caller that has already read the source folder adds it afterwards, and
// without it the run reads the folder itself.
BackupRequest BackupRequestFrom(const TGlobals& globals) {
  BackupRequest r;
  r.sourceFolder = globals.GetStringItem("SourceFolder");
  r.targetFolder = globals.GetStringItem("TargetFolder");
  r.targetFilename = globals.GetStringItem("TargetFilename");
  r.addDate = globals.GetBooleanItem("TargetFilenameAddDate");
  r.password = globals.GetStringItem("TargetFilePassword");
  r.copyTool = globals.GetBooleanItem("CopyDRAK");
  r.licenceCode = globals.GetStringItem("LicentieCode");
  r.filesSize = globals.GetStringItem("FilesOmvang");
  r.filesCount = globals.GetStringItem("FilesAantal");
  return r;
}

RestoreRequest RestoreRequestFrom(const TGlobals& globals) {
  RestoreRequest r;
  // The delimiter goes between folder and file name here, so the stored folder may end with one or
  // not.
  r.archive = IncludeTrailingPathDelimiter(globals.GetStringItem("RestoreOrigin")) +
              globals.GetStringItem("RestoreOriginFile");
  r.password = globals.GetStringItem("RestoreFilePassword");
  r.targetFolder = globals.GetStringItem("TargetFolder");
  // Only 3 asks for a migration; any other number gives an ordinary restore.
  r.migrate = globals.GetIntegerItem("Functie") == 3;
  return r;
}

void StoreResult(TGlobals& globals, const BackupResult& result) {
  // An empty field leaves the stored value as it was instead of clearing it.
  if (!result.destination.empty()) globals.SetStringItem("Bestandsnaam", result.destination);
  if (!result.runFolder.empty()) globals.SetStringItem("Temp", result.runFolder);
}

void StoreResult(TGlobals& globals, const RestoreResult& result) {
  // Written even when empty, so that no folder of an earlier restore stays behind.
  globals.SetStringItem("RestorePointFolder", result.restorePointFolder);
}

}  // namespace drak
