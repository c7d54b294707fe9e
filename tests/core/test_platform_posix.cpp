// The platform layer's Linux stand-ins: Windows paths mapped through the Wine prefix's
// dosdevices links, the system odbc.ini read as unixODBC reads it, and names that differ only in
// letter case. Linux only: Windows has no Wine prefix and no odbc.ini, and its file names ignore
// letter case, so two such names are one file there.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Platform.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace drak::platform {
namespace {

using test::OdbcFixture;
using test::TempDir;

TEST(MapWindowsPath, DrivesThroughThePrefix) {
  TempDir tmp;
  test::WinePrefixFixture prefix(tmp / "wine");
  const std::string drive = prefix.Root() + "/dosdevices/";
  EXPECT_EQ(MapWindowsPath("c:\\Program Files\\Corvante"), drive + "c:/Program Files/Corvante");
  EXPECT_EQ(MapWindowsPath("D:\\Kantoor\\Data\\Database\\HypDatabase.mdb"),
            drive + "d:/Kantoor/Data/Database/HypDatabase.mdb");
  EXPECT_EQ(MapWindowsPath("c:\\ProgramData\\Quarn\\"), drive + "c:/ProgramData/Quarn/");
  EXPECT_EQ(MapWindowsPath("d:"), drive + "d:");
  EXPECT_EQ(MapWindowsPath("/home/x/a b"), "/home/x/a b");
  // The mapped c: reaches drive_c.
  test::WriteFile(prefix.ProgramData() + "/Quarn/x.txt", "x");
  EXPECT_TRUE(std::filesystem::exists(MapWindowsPath("C:\\ProgramData\\Quarn\\x.txt")));
  EXPECT_EQ(SpecialFolderPath(CSIDL_COMMON_APPDATA), prefix.ProgramData());
  EXPECT_EQ(SpecialFolderPath(CSIDL_PROGRAM_FILESX86), prefix.ProgramFilesX86());
  EXPECT_EQ(SpecialFolderPath(0x05), "");
}

TEST(Odbc, NoDataSourcesAndChangesOfOdbcIni) {
  TempDir tmp;
  OdbcFixture odbc(tmp.path(), {});
  EXPECT_FALSE(OdbcSystemDataSources().has_value());  // an empty list
  std::filesystem::remove(tmp / "odbc.ini");
  EXPECT_FALSE(OdbcSystemDataSources().has_value());  // no file at all
  odbc.Set({{"Nieuw", "Access (*.mdb)", "/x/HypDatabase.mdb"}});
  ASSERT_TRUE(OdbcSystemDataSources().has_value());  // a change is read at once
  EXPECT_EQ(OdbcSystemDataSources()->at(0).name, "Nieuw");
}

TEST(FindNameIgnoringCase, ExactSpellingWinsOverAnotherCase) {
  TempDir tmp;
  test::WriteFile(tmp / "HypDatabase.mdb", "a");
  test::WriteFile(tmp / "hypdatabase.mdb", "b");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "hypdatabase.mdb"), "hypdatabase.mdb");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "HypDatabase.mdb"), "HypDatabase.mdb");
  EXPECT_TRUE(FindNameIgnoringCase(tmp.path(), "HYPDATABASE.MDB").has_value());
}

}  // namespace
}  // namespace drak::platform
