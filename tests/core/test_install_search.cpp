// The installation search against a plain in-memory list: roots, fallback roots, ODBC data
// sources, duplicates, measuring with the pump rule, the date rule, errors with clean-up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/InstallSearch.h"
#include "core/Tools.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace drak {
namespace {

namespace fs = std::filesystem;
using test::DataFolderSpec;
using test::OdbcDsn;
using test::TempDir;

struct Row {
  std::string licence, folder;
  std::vector<std::string> sub;
};

class MemoryList : public IInstallationList {
 public:
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string RowFolder(int row) const override { return Rows.at(row).folder; }
  int AddRow(const std::string& licence, const std::string& folder) override {
    Rows.push_back({licence, folder, {}});
    return RowCount() - 1;
  }
  void AppendSubItem(int row, const std::string& text) override {
    Rows.at(row).sub.push_back(text);
  }
  int SelectedRow() const override { return Selected; }
  void SelectRow(int row) override { Selected = row; }

  std::vector<Row> Rows;
  int Selected = -1;
};

class MemoryHost : public ISearchHost {
 public:
  void ShowPopup(const std::string& message, const std::string& title) override {
    Events.push_back("popup " + title + " " + message);
  }
  void HidePopup() override { Events.push_back("hide"); }
  void ProcessMessages() override {
    ++Pumps;
    Events.push_back("pump");
    if (OnPump) OnPump();
  }
  bool Busy() const override { return FBusy; }
  void SetBusy(bool busy) override {
    FBusy = busy;
    Events.push_back(busy ? "busy" : "idle");
  }

  std::vector<std::string> Events;
  std::function<void()> OnPump;
  int Pumps = 0;
  bool FBusy = false;
};

// A Wine prefix, an empty system odbc.ini, Dutch regional settings and recorded cursors.
class InstallSearchTest : public ::testing::Test {
 protected:
  InstallSearchTest() : Prefix(Tmp / "wine"), Odbc(Tmp / "odbc", {}) {
    SetRegional({});
    SetCursorHooks({[this] { return Cursor; },
                    [this](TCursor c) {
                      Cursor = c;
                      Host.Events.push_back(c == TCursor::Hourglass ? "hourglass" : "cursor");
                    }});
  }
  ~InstallSearchTest() override { SetCursorHooks({}); }

  void SetOdbc(const std::vector<OdbcDsn>& dsns) { Odbc.Set(dsns); }

  std::vector<std::string> Folders() const {
    std::vector<std::string> f;
    for (const auto& r : List.Rows) f.push_back(r.folder);
    return f;
  }

  TempDir Tmp;
  test::WinePrefixFixture Prefix;
  test::OdbcFixture Odbc;
  MemoryList List;
  MemoryHost Host;
  TCursor Cursor = TCursor::Default;
};

void SetTimes(const std::string& tree, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  for (const auto& e : fs::recursive_directory_iterator(tree))
    ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::time_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  return std::chrono::system_clock::to_time_t(FromLocal({y, mo, d, h, mi, s, 0}));
}

TEST_F(InstallSearchTest, BackupListsMeasuredRowAndSelectsIt) {
  DataFolderSpec shape = DataFolderSpec::Full();
  shape.licences = {"A-1", "A-2"};
  const std::string data = Prefix.AddInstallation("Kantoor", shape);
  SetTimes(data, LocalSeconds(2014, 12, 15, 10, 19, 5));
  // A fallback root: not tried, because a shell root found an installation.
  const std::string d = Prefix.AddDrive('d');
  test::MakeDataFolder(d + "/ProgramData/Quarn/Ander/Data");

  // Started under the hourglass, the search still ends on the default cursor.
  Cursor = TCursor::Hourglass;
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.FindInstallations();

  ASSERT_EQ(List.Rows.size(), 1u);
  const Row& r = List.Rows[0];
  EXPECT_EQ(r.licence, "A-1, A-2");
  EXPECT_EQ(r.folder, Prefix.ProgramData() + "/Quarn/Kantoor/Data/");
  // Size and count worked out here from the tree itself.
  std::int64_t size = 0, entries = 2;  // "." and ".." of the top folder
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    entries += e.is_directory() ? 3 : 1;
    if (e.is_regular_file()) size += static_cast<std::int64_t>(e.file_size());
  }
  ASSERT_EQ(r.sub.size(), 3u);
  EXPECT_EQ(r.sub[0], SizeToText(size));
  EXPECT_EQ(r.sub[1], std::to_string(entries));
  EXPECT_EQ(r.sub[2], "15-12-2014 10:19:05");
  EXPECT_EQ(List.Selected, 0);

  // Popup, hourglass and busy flag first; their clean-up last.
  ASSERT_GE(Host.Events.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(Host.Events.begin(), Host.Events.begin() + 4),
      (std::vector<std::string>{"popup Momentje... Er wordt naar bestaande installaties gezocht...",
                                "hourglass", "busy", "pump"}));
  EXPECT_EQ(std::vector<std::string>(Host.Events.end() - 4, Host.Events.end()),
            (std::vector<std::string>{"cursor", "idle", "pump", "hide"}));
  EXPECT_FALSE(Host.FBusy);
  EXPECT_EQ(Cursor, TCursor::Default);
}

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

TEST_F(InstallSearchTest, VariantsDifferInDataFolderTestMeasuringAndSelection) {
  test::MakeDataFolder(Prefix.ProgramData() + "/Quarn/Leeg/Data", DataFolderSpec::FoldersOnly());
  {
    TInstallationSearch search(List, Host, TSearchVariant::Backup);
    search.FindInstallations();
    EXPECT_TRUE(List.Rows.empty());
    EXPECT_EQ(List.Selected, -1);
  }
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  ASSERT_EQ(List.Rows.size(), 1u);
  EXPECT_EQ(List.Rows[0].licence, "");  // no database to read
  EXPECT_TRUE(List.Rows[0].sub.empty());
  EXPECT_EQ(List.Selected, -1);
}

TEST_F(InstallSearchTest, OdbcNameAndDriverRules) {
  auto data = [&](const std::string& name) {
    return test::MakeDataFolder(Tmp / ("odbcdata/" + name + "/Data"));
  };
  const std::string a = data("a"), b = data("b"), c = data("c"), e = data("e"), f = data("f"),
                    g = data("g");
  const std::string access = "Microsoft Access Driver (*.mdb)";
  auto dbq = [](const std::string& folder) { return folder + "Database/HypDatabase.mdb"; };
  SetOdbc({
      {"HYPDATABASE", access, dbq(a)},
      {"XHYPDATABASE", access, dbq(a)},
      {"XXHYPDATABASE", access, dbq(b)},
      {"kantoor_hypdatabase_2", access, dbq(c)},
      {"XXHYPDATABASE_SQL", "SQL Server", dbq(e)},
      {"XXHYPDATABASE_BEGIN", ".MDB driver", dbq(e)},
      {"XXHYPDATABASE_KLEIN", "access (*.mdb)", dbq(f)},
      {"XXHYPDATABASE_GEENSECTIE", access, dbq(e), false},
      {"XXHYPDATABASE_GEENDBQ", access, std::nullopt},
      {"XXHYPDATABASE_LEEGDBQ", access, ""},
      {"XXHYPDATABASE_KAAL", access, "HypDatabase.mdb"},
      {"XXHYPDATABASE_SCHIJF", access, "D:\\HypDatabase.mdb"},
      {"XXHYPDATABASE_WORTEL", access, "/Database/HypDatabase.mdb"},
      {"XXHYPDATABASE_G", access, dbq(g)},
  });
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.ScanOdbcDataSources();
  EXPECT_EQ(Folders(), (std::vector<std::string>{b, c, f, g}));
  EXPECT_EQ(List.Rows[0].licence, "LIC-0001");
  // The step keeps the cursor and busy flag it found.
  EXPECT_EQ(Host.Events.front(), "hourglass");
  EXPECT_EQ(std::vector<std::string>(Host.Events.end() - 2, Host.Events.end()),
            (std::vector<std::string>{"idle", "cursor"}));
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

TEST_F(InstallSearchTest, QuarnAndDataFoundInAnyLetterCase) {
  test::MakeDataFolder(Prefix.ProgramData() + "/QUARN/Kantoor/data");
  test::MakeDataFolder(Prefix.ProgramFiles() + "/CORVANTE/quarn/Twee/DATA");
  {
    TInstallationSearch search(List, Host, TSearchVariant::Restore);
    search.FindInstallations();
    EXPECT_EQ(Folders(),
              (std::vector<std::string>{Prefix.ProgramData() + "/QUARN/Kantoor/data/",
                                        Prefix.ProgramFiles() + "/CORVANTE/quarn/Twee/DATA/"}));
  }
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

TEST_F(InstallSearchTest, DateTimeColumnRule) {
  const auto now = FromLocal({2020, 6, 1, 12, 0, 0, 0});
  struct Case {
    const char* name;
    std::optional<std::time_t> stamp;  // nullopt: no files at all
    const char* text;
  } cases[] = {
      {"gewoon", LocalSeconds(2014, 12, 15, 10, 19, 5), "15-12-2014 10:19:05"},
      {"middernacht", LocalSeconds(2014, 12, 15, 0, 0, 0), "15-12-2014"},
      {"toekomst", LocalSeconds(2021, 1, 1, 8, 0, 0), "?"},
      {"oud", LocalSeconds(1927, 5, 17, 23, 0, 0), "?"},
      {"net-na-grens", LocalSeconds(1927, 5, 18, 0, 0, 1), "18-05-1927 00:00:01"},
      {"leeg", std::nullopt, "?"},
  };
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.Now = [&] { return now; };
  for (const auto& c : cases) {
    const std::string folder = Tmp / ("datum/" + std::string(c.name));
    fs::create_directories(folder + "/sub");
    if (c.stamp) {
      test::WriteFile(folder + "/sub/a.txt", "x");
      SetTimes(folder, *c.stamp);
    }
    search.AddInstallation("", folder);
    EXPECT_EQ(List.Rows.back().sub.at(2), c.text) << c.name;
  }
}

TEST_F(InstallSearchTest, DatabaseErrorEndsSearchAfterCleanUp) {
  Prefix.AddInstallation("Goed");
  const std::string bad =
      test::MakeDataFolder(Prefix.ProgramFiles() + "/Corvante/Quarn/Kapot/Data");
  test::WriteDamagedJet4(bad + "Database/HypDatabase.mdb", test::Jet4Damage::TextFile);

  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  try {
    search.FindInstallations();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Kapot"), std::string::npos) << e.what();
  }
  ASSERT_EQ(List.Rows.size(), 1u);
  EXPECT_EQ(List.Selected, 0);
  EXPECT_EQ(std::vector<std::string>(Host.Events.end() - 4, Host.Events.end()),
            (std::vector<std::string>{"cursor", "idle", "pump", "hide"}));
  EXPECT_FALSE(Host.FBusy);
  EXPECT_EQ(Cursor, TCursor::Default);

  // The same through ODBC: the cursor and flag of the inner step are put back too.
  fs::remove_all(bad);
  const std::string odbcBad = Tmp / "odbc-kapot/Data/Database/";
  test::WriteDamagedJet4(odbcBad + "hypdatabase.mdb", test::Jet4Damage::Jet3Header);
  SetOdbc({{"xxHYPDATABASE", "Access (*.mdb)", odbcBad + "hypdatabase.mdb"}});
  MemoryList other;
  TInstallationSearch again(other, Host, TSearchVariant::Restore);
  Host.Events.clear();
  EXPECT_THROW(again.FindInstallations(), EDatabaseError);
  EXPECT_EQ(other.Rows.size(), 1u);
  EXPECT_EQ(other.Selected, -1);
  EXPECT_EQ(std::vector<std::string>(Host.Events.end() - 6, Host.Events.end()),
            (std::vector<std::string>{"busy", "hourglass", "cursor", "idle", "pump", "hide"}));
  EXPECT_EQ(Cursor, TCursor::Default);
}

TEST_F(InstallSearchTest, PumpAtMostEvery50MillisecondsWhileMeasuring) {
  const std::string folder = Tmp / "pomp";
  for (int i = 0; i < 18; ++i) test::WriteFile(folder + "/f" + std::to_string(i), "x");
  const int entries = 20;  // 18 files, "." and ".."
  struct Case {
    const char* name;
    std::uint32_t start, step;
    int pumps;
    std::uint32_t pumpTakes = 0;  // how long handling the messages takes
  } cases[] = {
      {"elke 10 ms", 3000000000u, 10, 4},  // entries 0, 5, 10, 15
      {"elke 50 ms", 3100000000u, 50, 20},
      {"elke 49 ms", 3200000000u, 49, 10},  // every second entry
      {"stilstand", 3300000000u, 0, 1},
      // The 50 ms count from the end of the last pump, not from its start.
      {"trage pomp", 3400000000u, 10, 4, 40},
      {"over de grens", 0xFFFFFFC0u, 10, 4},  // the 32-bit counter wraps
      {"tick nul", 0u, 0, 20},                // a last pump time of 0 always pumps
  };
  for (const auto& c : cases) {
    MemoryList list;
    MemoryHost host;
    TInstallationSearch search(list, host, TSearchVariant::Backup);
    std::uint32_t t = c.start;
    search.Tick = [&] {
      const std::uint32_t now = t;
      t += c.step;
      return now;
    };
    host.OnPump = [&] { t += c.pumpTakes; };
    search.AddInstallation("", folder);
    ASSERT_EQ(list.Rows.at(0).sub.at(1), std::to_string(entries));
    EXPECT_EQ(host.Pumps, c.pumps) << c.name;
  }
}

}  // namespace
}  // namespace drak
