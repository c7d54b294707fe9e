// The installation search on a Wine prefix's drives: fallback roots on other drive letters,
// Windows paths of data sources mapped through dosdevices, one folder reached through a drive
// link, the separate Program Files folders of 64-bit Windows. Linux only: the drives are links
// in the prefix's dosdevices folder, and the Windows build under 32-bit Wine has one Program
// Files folder and no drive of the test's own.
#include <gtest/gtest.h>

#include "InstallSearchFixture.h"

namespace drak {
namespace {

namespace fs = std::filesystem;
using namespace searchtest;
using test::DataFolderSpec;

TEST_F(InstallSearchTest, ShellRootsInOrderWithAndWithoutQuarnFolder) {
  // ProgramData without "Quarn": each sub-folder X is tried as X/Data.
  test::MakeDataFolder(Prefix.ProgramData() + "/Eerste/Data");
  fs::create_directories(Prefix.ProgramData() + "/Geen");
  test::WriteFile(Prefix.ProgramData() + "/los.txt", "x");
  test::MakeDataFolder(Prefix.ProgramFiles() + "/Corvante/Quarn/Tweede/Data");
  test::MakeDataFolder(Prefix.ProgramFilesX86() + "/Corvante/Derde/Data");
  test::MakeDataFolder(Prefix.ProgramFilesX86() + "/Corvante/.Verborgen/Data");

  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  EXPECT_EQ(Folders(),
            (std::vector<std::string>{Prefix.ProgramData() + "/Eerste/Data/",
                                      Prefix.ProgramFiles() + "/Corvante/Quarn/Tweede/Data/",
                                      Prefix.ProgramFilesX86() + "/Corvante/Derde/Data/"}));
}

TEST_F(InstallSearchTest, FallbackRootsInOrderWhenShellRootsFindNothing) {
  // Drive c: of the fixed roots points somewhere else than the shell folders here, so that the
  // fallback roots can be told apart from the shell roots.
  const std::string otherC = Prefix.Root() + "/andere_c";
  fs::remove(Prefix.Root() + "/dosdevices/c:");
  fs::create_directory_symlink("../andere_c", Prefix.Root() + "/dosdevices/c:");
  const std::string d = Prefix.AddDrive('d');
  const std::string dosC = Prefix.Root() + "/dosdevices/c:";
  const std::string dosD = Prefix.Root() + "/dosdevices/d:";
  const std::vector<std::pair<std::string, std::string>> roots = {
      {otherC + "/Program Files/Corvante/Quarn/I1/Data",
       dosC + "/Program Files/Corvante/Quarn/I1/Data/"},
      {otherC + "/Program Files (x86)/Corvante/I2/Data",
       dosC + "/Program Files (x86)/Corvante/I2/Data/"},
      {otherC + "/ProgramData/Quarn/I3/Data", dosC + "/ProgramData/Quarn/I3/Data/"},
      {d + "/Program Files/Corvante/I4/Data", dosD + "/Program Files/Corvante/I4/Data/"},
      {d + "/Program Files (x86)/Corvante/Quarn/I5/Data",
       dosD + "/Program Files (x86)/Corvante/Quarn/I5/Data/"},
      {d + "/ProgramData/Quarn/I6/Data", dosD + "/ProgramData/Quarn/I6/Data/"},
  };
  std::vector<std::string> expected;
  for (const auto& [where, listed] : roots) {
    test::MakeDataFolder(where);
    expected.push_back(listed);
  }
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.FindInstallations();
  EXPECT_EQ(Folders(), expected);
}

TEST_F(InstallSearchTest, WindowsDbqMappedAndNotRequiredToBeADataFolder) {
  const std::string d = Prefix.AddDrive('d');
  test::WriteLicenceDatabase(d + "/Kantoor/Data/Database/HypDatabase.mdb", {"D-1"});
  SetOdbc({{"MyHYPDATABASE", "Microsoft Access Driver (*.mdb)",
            "D:\\Kantoor\\Data\\Database\\HypDatabase.mdb"},
           {"ZzHypDatabase", "Driver do Microsoft Access (*.MDB)",
            "D:\\Elders\\Data\\Database\\HypDatabase.mdb"}});
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.Now = [] { return std::chrono::system_clock::now(); };
  search.FindInstallations();
  const std::string dos = Prefix.Root() + "/dosdevices/d:";
  ASSERT_EQ(Folders(), (std::vector<std::string>{dos + "/Kantoor/Data/", dos + "/Elders/Data/"}));
  EXPECT_EQ(List.Rows[0].licence, "D-1");
  // A data folder that does not exist is listed as empty.
  EXPECT_EQ(List.Rows[1].licence, "");
  EXPECT_EQ(List.Rows[1].sub, (std::vector<std::string>{"0 b", "0", "?"}));
}

TEST_F(InstallSearchTest, DuplicatesByUpperCasedFolderFirstFoundWins) {
  const std::string d = Prefix.AddDrive('d');
  DataFolderSpec shape;
  shape.licences = {"ROOT"};
  // The same data folder under a shell root and through ODBC, twice with other spellings.
  const std::string data = Prefix.AddInstallation("Kantoor", shape);
  SetOdbc({{"aaHYPDATABASE", "Access (*.mdb)", data + "Database/HypDatabase.mdb"},
           {"bbHYPDATABASE", "Access (*.mdb)", "D:\\Kantoor\\Data\\Database\\HypDatabase.mdb"},
           {"ccHYPDATABASE", "Access (*.mdb)", "d:\\kantoor\\data\\Database\\x.mdb"}});
  test::MakeDataFolder(d + "/Kantoor/Data");
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.FindInstallations();
  const std::string dos = Prefix.Root() + "/dosdevices/d:";
  ASSERT_EQ(Folders(), (std::vector<std::string>{data, dos + "/Kantoor/Data/"}));
  EXPECT_EQ(List.Rows[0].licence, "ROOT");
  EXPECT_EQ(List.Rows[0].sub.size(), 3u);  // measured once
  EXPECT_EQ(List.Rows[1].sub.size(), 3u);

  // The rule on its own: trailing delimiter and ASCII case do not make a new row.
  search.AddInstallation("x", dos + "/KANTOOR/data");
  EXPECT_EQ(List.Rows.size(), 2u);
}

TEST_F(InstallSearchTest, SameFolderThroughDriveLinkIsOneRowMeasuredOnce) {
  // dosdevices/c: links to ../drive_c, as Wine makes it, so C:\ProgramData\... of a data
  // source is the ProgramData folder of the shell root under another name.
  ASSERT_EQ(fs::read_symlink(Prefix.Root() + "/dosdevices/c:"), "../drive_c");
  DataFolderSpec shape;
  shape.licences = {"ROOT"};
  const std::string data = Prefix.AddInstallation("Kantoor", shape);
  SetOdbc({{"c1HYPDATABASE", "Access (*.mdb)",
            "C:\\ProgramData\\Quarn\\Kantoor\\Data\\Database\\HypDatabase.mdb"},
           // Windows ignores letter case in the path as well.
           {"c2HYPDATABASE", "Access (*.mdb)",
            "c:\\PROGRAMDATA\\quarn\\kantoor\\DATA\\database\\hypdatabase.mdb"}});
  int measured = 0;
  Host.OnPump = [&] { ++measured; };
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.Tick = [] { return 0u; };  // every entry pumps: the pumps count the entries measured
  search.FindInstallations();
  ASSERT_EQ(Folders(), (std::vector<std::string>{data}));
  EXPECT_EQ(List.Rows[0].licence, "ROOT");
  ASSERT_EQ(List.Rows[0].sub.size(), 3u);
  // One walk of the tree, plus the two pumps of the search itself.
  EXPECT_EQ(measured, std::stoi(List.Rows[0].sub[1]) + 2);

  // The same through a link of the user's own: one row.
  fs::create_directory_symlink(data, Tmp / "snelkoppeling");
  search.AddInstallation("", Tmp / "snelkoppeling");
  EXPECT_EQ(List.Rows.size(), 1u);
}

TEST_F(InstallSearchTest, QuarnAndDataOfAFallbackRootFoundInAnyLetterCase) {
  // The fixed roots of drive d:, reached only when the shell roots hold nothing.
  fs::remove_all(Prefix.ProgramData() + "/QUARN");
  fs::remove_all(Prefix.ProgramFiles() + "/CORVANTE");
  const std::string d = Prefix.AddDrive('d');
  test::MakeDataFolder(d + "/programdata/QUARN/Drie/Data");
  MemoryList fallback;
  TInstallationSearch search(fallback, Host, TSearchVariant::Restore);
  search.FindInstallations();
  ASSERT_EQ(fallback.Rows.size(), 1u);
  EXPECT_EQ(fallback.Rows[0].folder, Prefix.Root() + "/dosdevices/d:/programdata/QUARN/Drie/Data/");
}

TEST_F(InstallSearchTest, FallbackRootsNotTriedWhenAShellRootFindsOne) {
  const std::string data = Prefix.AddInstallation("Kantoor");
  const std::string d = Prefix.AddDrive('d');
  test::MakeDataFolder(d + "/ProgramData/Quarn/Ander/Data");
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  EXPECT_EQ(Folders(), (std::vector<std::string>{data}));
}

}  // namespace
}  // namespace drak
