// The backup archive's rules: its destination name and the table of entries it holds.
#include "core/backup/Archive.h"

#include "core/Errors.h"
#include "core/Tools.h"
#include "core/zip/ZipWriter.h"
#include "platform/Platform.h"

namespace drak {

std::string ArchiveDateSuffix(FileTime now) { return FormatLocal(" (dd-MM-yy)", ToLocal(now)); }

std::string ComposeArchivePath(const std::string& folder, const std::string& baseName, bool addDate,
                               FileTime now) {
  return IncludeTrailingPathDelimiter(ToNativeSeparators(folder)) + baseName +
         (addDate ? ArchiveDateSuffix(now) : "") + ".zip";
}

void AddBackupEntries(zip::TZipWriter& writer, const std::string& runFolder,
                      const std::string& dataFolder) {
  using namespace zip;
  writer.SetRecurse(false);
  writer.SetBaseDirectory(runFolder);
  writer.AddFiles("DRAK.ini", faAnyFile);

  writer.SetBaseDirectory(dataFolder);
  writer.AddFiles("Database\\updates.ini", faAnyFile);
  writer.AddFiles("Database\\*.mdb", faAnyFile);

  // A data folder copied from Windows may spell its folders in any case.
  const std::string folder = IncludeTrailingPathDelimiter(dataFolder);
  const std::string rapport = platform::FindNameIgnoringCase(folder, "Rapport").value_or("Rapport");
  writer.SetRecurse(true);
  writer.SetBaseDirectory(folder + rapport + platform::PathDelim);
  writer.AddFiles("Uitvoer\\*.*", faAnyFile);
}

}  // namespace drak
