// The backup archive's rules: its destination name and the table of entries it holds.
#pragma once

#include <string>

#include "core/DateTime.h"

namespace drak {

namespace zip {
class TZipWriter;
}

// " (dd-mm-yy)" for the local date of `now`, e.g. " (15-12-14)".
std::string ArchiveDateSuffix(FileTime now);

// Folder with a trailing delimiter, the base name exactly as typed, the date suffix when
// asked, and ".zip" (always appended, also after a typed ".zip").
std::string ComposeArchivePath(const std::string& folder, const std::string& baseName, bool addDate,
                               FileTime now);

// Lists the backup's entries on the writer, in archive order: "DRAK.ini" of the run folder;
// "Database/updates.ini" when present and "Database/*.mdb" of that folder only (any letter
// case); the whole "Uitvoer" tree of the data folder's "Rapport" folder with a folder entry for
// every sub-folder, hidden files included. Throws EInOutError when the run folder, the data
// folder or its "Rapport" folder is missing; a missing "Uitvoer" or "updates.ini" gives no
// entries.
void AddBackupEntries(zip::TZipWriter& writer, const std::string& runFolder,
                      const std::string& dataFolder);

}  // namespace drak
