// The installation search on the Windows disk: data folders in the computer's own shell folders
// (C:\ProgramData, C:\Program Files), data sources in the registry, and what a missing Access
// driver does to a search that meets a product database.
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
