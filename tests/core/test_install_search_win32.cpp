// The installation search on the Windows disk: data folders in the computer's own shell folders
// (C:\ProgramData, C:\Program Files), data sources in the registry, and what a missing Access
// driver does to a search that meets a product database.
#include <windows.h>

#include <algorithm>

#include "InstallSearchFixture.h"

namespace drak {
namespace {

using namespace searchtest;
using test::DataFolderSpec;
using test::MakeDataFolder;
using test::Native;

TEST_F(InstallSearchTest, ShellFoldersOfTheWindowsDisk) {
  const std::string eerste =
      MakeDataFolder(Native(Prefix.ProgramData() + "/Eerste/Data"), DataFolderSpec::FoldersOnly());
  const std::string tweede = MakeDataFolder(
      Native(Prefix.ProgramFiles() + "/Corvante/Quarn/Tweede/Data"), DataFolderSpec::FoldersOnly());
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  EXPECT_EQ(eerste.substr(0, 3), "C:\\");
  EXPECT_EQ(Folders(), (std::vector<std::string>{eerste, tweede}));

  // With a Quarn folder in ProgramData only its sub-folders are tried there.
  const std::string kantoor = MakeDataFolder(Native(Prefix.ProgramData() + "/Quarn/Kantoor/Data"),
                                             DataFolderSpec::FoldersOnly());
  MemoryList withQuarn;
  TInstallationSearch again(withQuarn, Host, TSearchVariant::Restore);
  again.FindInstallations();
  ASSERT_FALSE(withQuarn.Rows.empty());
  EXPECT_EQ(withQuarn.Rows[0].folder, kantoor);
  for (const auto& r : withQuarn.Rows) EXPECT_NE(r.folder, eerste);
}

// Hidden and system folders are left out, as Explorer leaves them out; a leading dot is no
// sign of anything on Windows.
TEST_F(InstallSearchTest, HiddenAndSystemFoldersAreLeftOut) {
  const std::string verborgen = MakeDataFolder(Native(Prefix.ProgramData() + "/Verborgen/Data"),
                                               DataFolderSpec::FoldersOnly());
  const std::string systeem =
      MakeDataFolder(Native(Prefix.ProgramData() + "/Systeem/Data"), DataFolderSpec::FoldersOnly());
  const std::string punt =
      MakeDataFolder(Native(Prefix.ProgramData() + "/.Punt/Data"), DataFolderSpec::FoldersOnly());
  ASSERT_TRUE(::SetFileAttributesW(
      platform::Utf8ToUtf16(Prefix.ProgramData() + "\\Verborgen").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesW(
      platform::Utf8ToUtf16(Prefix.ProgramData() + "\\Systeem").c_str(), FILE_ATTRIBUTE_SYSTEM));
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  const auto found = Folders();
  EXPECT_EQ(std::count(found.begin(), found.end(), verborgen), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), systeem), 0);
  // Wine gives a name with a dot in front the hidden attribute; Windows does not.
  const bool dotHidden =
      (::GetFileAttributesW(platform::Utf8ToUtf16(Prefix.ProgramData() + "\\.Punt").c_str()) &
       FILE_ATTRIBUTE_HIDDEN) != 0;
  EXPECT_EQ(std::count(found.begin(), found.end(), punt), dotHidden ? 0 : 1);
}

// A registry value of another type than text ends the search with an error that names it,
// instead of being read as an empty DBQ and passed over.
TEST_F(InstallSearchTest, ARegistryValueThatIsNoTextEndsTheSearch) {
  const std::string a = MakeDataFolder(Tmp / "odbcdata/a/Data", DataFolderSpec::FoldersOnly());
  SetOdbc({{"XXHYPDATABASE", "Microsoft Access Driver (*.mdb)", a + "Database\\HypDatabase.mdb"}});
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ODBC\\ODBC.INI\\XXHYPDATABASE", 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  const DWORD number = 7;
  ASSERT_EQ(::RegSetValueExW(key, L"DBQ", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  try {
    search.ScanOdbcDataSources();
    ADD_FAILURE() << "no error";
  } catch (const ERegistryError& e) {
    EXPECT_STREQ(e.what(),
                 "De registerwaarde DBQ van de ODBC-gegevensbron XXHYPDATABASE is geen tekst");
  }
  EXPECT_TRUE(List.Rows.empty());
}

TEST_F(InstallSearchTest, DataSourcesFromTheRegistry) {
  auto data = [&](const std::string& name) {
    return MakeDataFolder(Tmp / ("odbcdata/" + name + "/Data"), DataFolderSpec::FoldersOnly());
  };
  const std::string a = data("a"), b = data("b"), c = data("c"), e = data("e");
  const std::string access = "Microsoft Access Driver (*.mdb)";
  auto dbq = [](const std::string& folder) { return folder + "Database\\HypDatabase.mdb"; };
  SetOdbc({
      {"HYPDATABASE", access, dbq(a)},
      {"XXHYPDATABASE", access, dbq(b)},
      {"kantoor_hypdatabase_2", access, dbq(c)},
      {"XXHYPDATABASE_SQL", "SQL Server", dbq(e)},
      {"XXHYPDATABASE_GEENSECTIE", access, dbq(e), false},
      {"XXHYPDATABASE_GEENDBQ", access, std::nullopt},
  });
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.ScanOdbcDataSources();
  // The registry gives the data sources in an order of its own.
  std::vector<std::string> found = Folders();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{b, c}));
  for (const auto& r : List.Rows) EXPECT_EQ(r.licence, "") << r.folder;  // no database to read
}

TEST_F(InstallSearchTest, WithoutTheAccessDriverAProductDatabaseEndsTheSearchClearly) {
  if (test::DatabaseDriverInstalled()) GTEST_SKIP() << "the Access driver is installed here";
  Prefix.AddInstallation("Kantoor");
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  try {
    search.FindInstallations();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Microsoft Access Driver (*.mdb)"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("HypDatabase.mdb"), std::string::npos) << e.what();
  }
  // The clean-up ran: idle, the default cursor, the popup hidden.
  EXPECT_FALSE(Host.FBusy);
  EXPECT_EQ(Cursor, TCursor::Default);
  EXPECT_EQ(Host.Events.back(), "hide");
}

}  // namespace
}  // namespace drak
