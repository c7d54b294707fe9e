// Builders for test fixtures: Quarn data folders, a Wine-style prefix, a system odbc.ini.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Jet4Writer.h"

namespace drak::test {

// Sets (or, with nullopt, unsets) an environment variable and puts the old state back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// A file of a fixture, relative to the folder it is written into ("Rapport/Uitvoer/a.pdf").
struct FixtureFile {
  std::string relative;
  std::string bytes;
};

// Writes the files below base, creating their folders.
void WriteFixtureFiles(const std::string& base, const std::vector<FixtureFile>& files);

// The four product databases in their spelling on disk.
inline const std::vector<std::string> kDatabaseNames = {"HypDatabase.mdb", "KantoorDatabase.mdb",
                                                        "HypMaatschappijdb.mdb", "Info.mdb"};

// What a data folder fixture holds. The defaults give a complete data folder: the folders
// Database, Etc, Layout and Rapport and the four databases, HypDatabase.mdb a real Jet 4 file
// whose INSTELLINGENPAKKET holds `licences` (the others real Jet 4 files with a small table).
struct DataFolderSpec {
  bool databases = true;  // the four .mdb files in Database
  bool layout = true;     // the Layout folder
  bool rapport = true;    // the Rapport folder
  std::vector<Jet4Value> licences = {"LIC-0001"};
  std::string hypDatabaseName = "HypDatabase.mdb";  // e.g. "hypdatabase.mdb" to test letter case
  bool updatesIni = false;                          // Database/updates.ini
  bool documents = false;                           // StandardDocuments() below
  std::vector<FixtureFile> extraFiles;              // anything else, relative to the data folder

  static DataFolderSpec Complete() { return {}; }
  static DataFolderSpec FoldersOnly() {
    DataFolderSpec s;
    s.databases = false;
    return s;
  }
  static DataFolderSpec MissingLayout() {
    DataFolderSpec s;
    s.layout = false;
    return s;
  }
  // Complete, with updates.ini and the standard documents.
  static DataFolderSpec Full() {
    DataFolderSpec s;
    s.updatesIni = true;
    s.documents = true;
    return s;
  }
};

// The content of Database/updates.ini when DataFolderSpec::updatesIni is set.
std::string UpdatesIniText();

// The documents of DataFolderSpec::documents, relative to the data folder: files in
// Rapport/Uitvoer and two levels of sub-folders below it (one with a name outside ASCII), a
// hidden file, an empty file, plus files outside Uitvoer (Rapport/Sjabloon.rtf, Etc/Quarn.ini,
// Layout/Logo.bmp) and Database/Notities.txt, which a backup leaves out.
std::vector<FixtureFile> StandardDocuments();
// Empty folders of the standard documents (relative), e.g. "Rapport/Uitvoer/Leeg".
std::vector<std::string> StandardEmptyFolders();

// Builds a data folder at `folder` (created with its parents). Returns it with a trailing '/'.
std::string MakeDataFolder(const std::string& folder, const DataFolderSpec& shape = {});

// The disk as the installation search sees it. On Linux a Wine-style prefix below root: drive_c
// with ProgramData, Program Files and Program Files (x86), dosdevices/c: linked to drive_c, and
// WINEPREFIX pointing at root while the object lives. On Windows the computer's own shell
// folders; whatever a test adds to them is removed again when the object goes.
class WinePrefixFixture {
 public:
  explicit WinePrefixFixture(const std::string& root);
  ~WinePrefixFixture();
  WinePrefixFixture(const WinePrefixFixture&) = delete;
  WinePrefixFixture& operator=(const WinePrefixFixture&) = delete;

  const std::string& Root() const { return FRoot; }
  std::string DriveC() const;
  std::string ProgramData() const;
  std::string ProgramFiles() const;
  std::string ProgramFilesX86() const;

  // Linux only: adds drive `letter` (a folder root/drive_<letter> linked from
  // dosdevices/<letter>:) and returns the folder.
  std::string AddDrive(char letter);

  // Builds ProgramData/Quarn/<name>/Data and returns it with a trailing delimiter.
  std::string AddInstallation(const std::string& name, const DataFolderSpec& shape = {});

 private:
  std::string FRoot;
  std::optional<ScopedEnv> FEnv;
  std::vector<std::string> FFoundEntries;  // of the shell folders, before the test
};

// Whether this computer can read the product's databases: on Linux always (libmdb comes with
// the program), on Windows when the "Microsoft Access Driver (*.mdb)" is installed. Wine has
// none, so there every licence read ends in an EDatabaseError naming the driver.
bool DatabaseDriverInstalled();

// One system ODBC data source. Without dbq the data source's section has no DBQ line.
struct OdbcDsn {
  std::string name;
  std::string driver = "Microsoft Access Driver (*.mdb)";
  std::optional<std::string> dbq;
  bool section = true;  // false: listed in [ODBC Data Sources] but without a section of its own
};

// Writes folder/odbc.ini (system DSNs: "[ODBC Data Sources]" then a section per data source)
// and an empty folder/odbcinst.ini.
void WriteOdbcIni(const std::string& folder, const std::vector<OdbcDsn>& dsns);

// Makes dsns the system ODBC data sources while the object lives; Set changes them later.
// On Linux: the files of WriteOdbcIni in folder, made the system ODBC configuration.
// unixODBC reads ODBCSYSINI once per process and keeps that folder, so ODBCSYSINI points at one
// folder per test process whose odbc.ini and odbcinst.ini are links to the files in `folder`.
// Create the fixture before anything in the process reads ODBC data sources.
// unixODBC also keeps every value it read (by data source and key, not by file) for 20 seconds:
// tests in one process give their data sources names of their own.
// On Windows: the data sources' keys in the registry (HKEY_LOCAL_MACHINE, 32-bit view), removed
// again when the object goes.
class OdbcFixture {
 public:
  OdbcFixture(const std::string& folder, const std::vector<OdbcDsn>& dsns);
  ~OdbcFixture();
  OdbcFixture(const OdbcFixture&) = delete;
  OdbcFixture& operator=(const OdbcFixture&) = delete;

  void Set(const std::vector<OdbcDsn>& dsns);

 private:
  std::string FFolder;
  std::vector<std::string> FWritten;  // the data sources this object put in place
  std::optional<ScopedEnv> FSysIni;
  std::optional<ScopedEnv> FUserIni;
};

}  // namespace drak::test
