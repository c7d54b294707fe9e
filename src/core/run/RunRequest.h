// What a backup or a restore run is asked to do, read from the settings store in one place,
// and what it hands back for the store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Globals.h"

namespace drak {

namespace zip {
class TFolderListing;
}

struct BackupRequest {
  std::string sourceFolder;    // "SourceFolder": the data folder
  std::string targetFolder;    // "TargetFolder"
  std::string targetFilename;  // "TargetFilename": the archive's base name
  bool addDate = false;        // "TargetFilenameAddDate"
  std::string password;        // "TargetFilePassword": the user's part of the password
  bool copyTool = false;       // "CopyDRAK": the program goes beside the archive
  // For the manifest: "LicentieCode", "FilesOmvang", "FilesAantal".
  std::string licenceCode;
  std::string filesSize;
  std::string filesCount;
  // A reading of sourceFolder made just before (for filesSize and filesCount), which the run
  // takes its entries from instead of reading the folder again; without one it reads it.
  std::shared_ptr<const zip::TFolderListing> listing;
};

struct BackupResult {
  std::string destination;   // "Bestandsnaam": the archive's path
  std::string runFolder;     // "Temp": the run folder; empty when none was made
  std::int64_t entries = 0;  // entries in the archive, as its check counted them
  std::int64_t bytes = 0;    // the archive's size
};

struct RestoreRequest {
  std::string archive;       // "RestoreOrigin" + delimiter + "RestoreOriginFile"
  std::string password;      // "RestoreFilePassword"
  std::string targetFolder;  // "TargetFolder": the data folder restored into
  bool migrate = false;      // "Functie" 3: a backup of another computer is expected
};

struct RestoreResult {
  // "RestorePointFolder": where the replaced files were kept; empty when nothing was.
  std::string restorePointFolder;
  std::int64_t filesRestored = 0;  // files written into the target
  std::int64_t filesReplaced = 0;  // of those, files that existed before and were kept
};

BackupRequest BackupRequestFrom(const TGlobals& globals);
RestoreRequest RestoreRequestFrom(const TGlobals& globals);
void StoreResult(TGlobals& globals, const BackupResult& result);
void StoreResult(TGlobals& globals, const RestoreResult& result);

}  // namespace drak
