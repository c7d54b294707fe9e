// The search for Quarn installations: well-known root folders first, then the system's ODBC
// data sources, each data folder listed once and, for a backup, measured.
#include "core/install/InstallSearch.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "core/install/Licence.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak {

namespace {

// When AddInstallation last let the window handle its messages; shared by every search of the
// program and never reset.
std::uint32_t gLastPumpTick = 0;

constexpr std::uint32_t kPumpInterval = 50;

// Puts back the busy flag found on entry, also on error.
class ScopedBusy {
 public:
  explicit ScopedBusy(ISearchHost& host) : FHost(host), FPrevious(host.Busy()) {
    host.SetBusy(true);
  }
  ~ScopedBusy() { FHost.SetBusy(FPrevious); }
  ScopedBusy(const ScopedBusy&) = delete;
  ScopedBusy& operator=(const ScopedBusy&) = delete;

 private:
  ISearchHost& FHost;
  bool FPrevious;
};

bool FolderExists(const std::string& path) { return !path.empty() && platform::IsFolder(path); }

// parent + name, spelled as the folder is on disk when it exists in another letter case
// (Windows ignores case in these names); parent has a trailing delimiter. A folder that does
// not exist keeps the given spelling.
std::string SubfolderIgnoringCase(const std::string& parent, const std::string& name) {
  if (FolderExists(parent + name)) return parent + name;
  if (const auto found = platform::FindNameIgnoringCase(parent, name);
      found && FolderExists(parent + *found))
    return parent + *found;
  return parent + name;
}

// A Windows path with a drive letter ("c:\Program Files\Corvante") as a path of this system,
// each name below the drive found in any letter case as far as it exists. Other paths are
// mapped as they are.
std::string MapWindowsPathIgnoringCase(const std::string& windowsPath) {
  const bool drive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(windowsPath[0]));
  if (!drive) return platform::MapWindowsPath(windowsPath);
  std::string folder = platform::MapWindowsPath(windowsPath.substr(0, 2));
  std::size_t at = 2;
  while (at < windowsPath.size()) {
    const auto end = std::min(windowsPath.find('\\', at), windowsPath.size());
    if (end > at)
      folder = SubfolderIgnoringCase(IncludeTrailingPathDelimiter(folder),
                                     windowsPath.substr(at, end - at));
    at = end + 1;
  }
  return folder;
}

// Whether two folder texts name the same folder: by what they resolve to on disk (a link such
// as dosdevices/c: or another spelling), or, for folders that cannot be looked up, by their
// upper-cased spelling.
bool SameFolder(const std::string& a, const std::string& b) {
  if (UpperAscii(IncludeTrailingPathDelimiter(a)) == UpperAscii(IncludeTrailingPathDelimiter(b)))
    return true;
  return platform::IsFolder(a) && platform::IsFolder(b) && platform::SameEntry(a, b);
}

// The two folders of an ODBC data source's DBQ path: the database folder (with delimiter) and
// the data folder above it (without). False when the path gives no data folder below a drive
// or file-system root; measuring such a folder would walk the whole drive.
bool FoldersFromDbq(const std::string& dbq, std::string& databaseFolder, std::string& dataFolder) {
  if (dbq.empty()) return false;
  const bool windows = dbq.front() != '/';
  std::string path = dbq;
  if (windows)
    for (char& c : path)
      if (c == '/') c = '\\';
  const char delim = windows ? '\\' : '/';
  const auto fileSep = path.rfind(delim);
  if (fileSep == std::string::npos) return false;
  const std::string dbFolder = path.substr(0, fileSep + 1);
  std::string trimmed = dbFolder;
  while (!trimmed.empty() && trimmed.back() == delim) trimmed.pop_back();
  const auto dataSep = trimmed.rfind(delim);
  if (dataSep == std::string::npos) return false;
  std::string data = trimmed.substr(0, dataSep);
  while (!data.empty() && data.back() == delim) data.pop_back();
  const bool driveRoot = windows && data.size() == 2 && data[1] == ':';
  if (data.empty() || driveRoot) return false;
  databaseFolder = windows ? MapWindowsPathIgnoringCase(dbFolder) : dbFolder;
  dataFolder = windows ? MapWindowsPathIgnoringCase(data) : data;
  databaseFolder = IncludeTrailingPathDelimiter(databaseFolder);
  return true;
}

// Whether the "Datum/tijd" column shows the newest time: day 10000 of the date scale that
// counts from 30 December 1899 is 18 May 1927, and a time after now is a wrong clock.
bool NewestShown(const FolderMeasure& m, FileTime now) {
  if (!m.hasNewest) return false;
  const FileTime lowest = FromLocal({1927, 5, 18, 0, 0, 0, 0});
  return m.newest > lowest && m.newest < now;
}

std::string NewestText(const FolderMeasure& m, FileTime now) {
  if (!NewestShown(m, now)) return "?";
  const LocalDateTime local = ToLocal(m.newest);
  const RegionalSettings& rs = Regional();
  std::string text = FormatLocal(rs.shortDateFormat, local);
  if (local.hour != 0 || local.minute != 0 || local.second != 0 || local.millisecond != 0) {
    text += ' ';
    text += FormatLocal(rs.longTimeFormat, local);
  }
  return text;
}

}  // namespace

TInstallationSearch::TInstallationSearch(IInstallationList& list, ISearchHost& host,
                                         TSearchVariant variant)
    : Tick([] { return platform::TickCount(); }),
      Now([] { return std::chrono::system_clock::now(); }),
      FList(list),
      FHost(host),
      FVariant(variant) {}

void TInstallationSearch::FindInstallations() {
  FHost.ShowPopup("Er wordt naar bestaande installaties gezocht...", "Momentje...");
  SetScreenCursor(TCursor::Hourglass);
  FHost.SetBusy(true);
  FHost.ProcessMessages();

  auto cleanUp = [&] {
    if (FVariant == TSearchVariant::Backup && FList.SelectedRow() < 0 && FList.RowCount() > 0)
      FList.SelectRow(0);
    // The search ends on the default cursor, whatever cursor it began with.
    SetScreenCursor(TCursor::Default);
    FHost.SetBusy(false);
    FHost.ProcessMessages();
    FHost.HidePopup();
  };
  try {
    ScanCandidateRoots();
    ScanOdbcDataSources();
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

void TInstallationSearch::ScanCandidateRoots() {
  // A shell folder the system cannot give is left out: an empty text would name the current
  // folder.
  const std::string appData = GetSpecialFolder(platform::CSIDL_COMMON_APPDATA);
  if (!appData.empty()) ScanInstallRoot(appData);
  for (int csidl : {platform::CSIDL_PROGRAM_FILES, platform::CSIDL_PROGRAM_FILESX86}) {
    const std::string folder = GetSpecialFolder(csidl);
    if (!folder.empty()) ScanInstallRoot(SubfolderIgnoringCase(folder, "Corvante"));
  }
  if (FList.RowCount() > 0) return;
  for (const char* root : {"c:\\Program Files\\Corvante", "c:\\Program Files (x86)\\Corvante",
                           "c:\\ProgramData\\Quarn\\", "d:\\Program Files\\Corvante",
                           "d:\\Program Files (x86)\\Corvante", "d:\\ProgramData\\Quarn\\"})
    ScanInstallRoot(MapWindowsPathIgnoringCase(root));
}

void TInstallationSearch::ScanInstallRoot(const std::string& root) {
  if (root.empty()) return;
  const std::string r = IncludeTrailingPathDelimiter(root);
  const std::string quarn = SubfolderIgnoringCase(r, "Quarn");
  const std::string base = FolderExists(quarn) ? quarn + platform::PathDelim : r;
  std::vector<std::string> names;
  ListSubfolderNames(names, base);
  const bool foldersOnly = FVariant == TSearchVariant::Restore;
  for (const auto& name : names) {
    const std::string candidate =
        SubfolderIgnoringCase(base + name + platform::PathDelim, "Data") + platform::PathDelim;
    if (!IsDataFolder(candidate, foldersOnly)) continue;
    const std::string licence = ReadLicenceNumbers(candidate + "Database");
    AddInstallation(licence, candidate);
  }
}

void TInstallationSearch::ScanOdbcDataSources() {
  ScopedHourglass hourglass;
  ScopedBusy busy(FHost);
  const auto sources = platform::OdbcSystemDataSources();
  if (!sources) return;
  // A value of another type than text ends the search: it is no text that could be passed over.
  auto notText = [](const std::string& source, const std::string& value) {
    return ERegistryError("De registerwaarde " + value + " van de ODBC-gegevensbron " + source +
                          " is geen tekst");
  };
  for (const auto& source : *sources) {
    const auto at = UpperAscii(source.name).find("HYPDATABASE");
    if (at == std::string::npos || at < 2) continue;
    if (!source.driverIsText)
      throw notText(source.name, "\"" + source.name + "\" (het stuurprogramma)");
    const auto mdb = UpperAscii(source.driver).find(".MDB");
    if (mdb == std::string::npos || mdb < 1) continue;
    bool isText = true;
    const auto dbq = platform::OdbcDataSourceValue(source.name, "DBQ", &isText);
    if (!isText) throw notText(source.name, "DBQ");
    if (!dbq) continue;
    std::string databaseFolder, dataFolder;
    // An empty or bare DBQ names no data folder; it is passed over rather than measuring the
    // root of a drive.
    if (!FoldersFromDbq(*dbq, databaseFolder, dataFolder)) continue;
    const std::string licence = ReadLicenceNumbers(databaseFolder);
    AddInstallation(licence, dataFolder);
  }
}

void TInstallationSearch::AddInstallation(const std::string& licence, const std::string& folder) {
  const std::string f = IncludeTrailingPathDelimiter(folder);
  for (int i = 0; i < FList.RowCount(); ++i)
    if (SameFolder(FList.RowFolder(i), f)) return;

  const int row = FList.AddRow(licence, f);
  if (FVariant == TSearchVariant::Restore) return;

  const FolderMeasure m = MeasureFolder(f, [this] {
    if (gLastPumpTick != 0 && static_cast<std::uint32_t>(Tick() - gLastPumpTick) < kPumpInterval)
      return;
    FHost.ProcessMessages();
    // The time after the pump: handling the messages may itself take a while.
    gLastPumpTick = Tick();
  });
  FList.AppendSubItem(row, SizeToText(m.totalSize));
  FList.AppendSubItem(row, std::to_string(m.entryCount));
  const FileTime now = Now();
  FList.AppendSubItem(row, NewestText(m, now));
  FList.SetRowMeasure(row, m.totalSize, m.entryCount, NewestShown(m, now) ? &m.newest : nullptr);
}

}  // namespace drak
