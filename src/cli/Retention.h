// --keep N: the dated backups of one base name in one folder, and which of them go so that N
// remain.
#pragma once

#include <string>
#include <vector>

namespace drak::cli {

// The names among `names` that are exactly baseName + " (dd-mm-yy).zip" with a real date,
// other than newName, that must go so that `keep` dated backups remain with newName among
// them: the oldest by the date in the name (years 00 to 99 are 2000 to 2099). Names that only
// look alike ("Backup Quarn (1-2-26).zip", another letter case, another extension) never match.
std::vector<std::string> DatedBackupsBeyond(const std::vector<std::string>& names,
                                            const std::string& baseName, const std::string& newName,
                                            int keep);

}  // namespace drak::cli
