// The installation search: shell roots, ODBC data sources, measuring with the pump rule, the
// date rule, errors with clean-up.
#include <algorithm>
#include <cctype>

#include "InstallSearchFixture.h"

namespace drak {
namespace {

namespace fs = std::filesystem;
using namespace searchtest;
using test::DataFolderSpec;
using test::Native;
using test::OdbcDsn;
using test::TempDir;

TEST_F(InstallSearchTest, BackupListsMeasuredRowAndSelectsIt) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  DataFolderSpec shape = DataFolderSpec::Full();
  shape.licences = {"A-1", "A-2"};
  const std::string data = Prefix.AddInstallation("Kantoor", shape);
  SetTimes(data, LocalSeconds(2014, 12, 15, 10, 19, 5));

  // Started under the hourglass, the search still ends on the default cursor.
  Cursor = TCursor::Hourglass;
  TInstallationSearch search(List, Host, TSearchVariant::Backup);
  search.FindInstallations();

  ASSERT_EQ(List.Rows.size(), 1u);
  const Row& r = List.Rows[0];
  EXPECT_EQ(r.licence, "A-1, A-2");
  EXPECT_EQ(r.folder, Native(Prefix.ProgramData() + "/Quarn/Kantoor/Data/"));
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
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  auto data = [&](const std::string& name) {
    return test::MakeDataFolder(Tmp / ("odbcdata/" + name + "/Data"));
  };
  const std::string a = data("a"), b = data("b"), c = data("c"), e = data("e"), f = data("f"),
                    g = data("g");
  const std::string access = "Microsoft Access Driver (*.mdb)";
  auto dbq = [](const std::string& folder) { return folder + Native("Database/HypDatabase.mdb"); };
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
  // The Windows registry gives the data sources in an order of its own.
  std::vector<std::string> found = Folders();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{b, c, f, g}));
  for (const auto& r : List.Rows) EXPECT_EQ(r.licence, "LIC-0001") << r.folder;
  // The step keeps the cursor and busy flag it found.
  EXPECT_EQ(Host.Events.front(), "hourglass");
  EXPECT_EQ(std::vector<std::string>(Host.Events.end() - 2, Host.Events.end()),
            (std::vector<std::string>{"idle", "cursor"}));
}

TEST_F(InstallSearchTest, QuarnAndDataFoundInAnyLetterCase) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  test::MakeDataFolder(Prefix.ProgramData() + "/QUARN/Kantoor/data");
  test::MakeDataFolder(Prefix.ProgramFiles() + "/CORVANTE/quarn/Twee/DATA");
  TInstallationSearch search(List, Host, TSearchVariant::Restore);
  search.FindInstallations();
  // Each folder is found, in a spelling that opens it: the disk's own where names differ in
  // letter case (Linux); Windows opens any spelling and may report the one it looked for.
  auto folded = [](std::string t) {
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  };
  const std::vector<std::string> want{Native(Prefix.ProgramData() + "/QUARN/Kantoor/data/"),
                                      Native(Prefix.ProgramFiles() + "/CORVANTE/quarn/Twee/DATA/")};
  const std::vector<std::string> found = Folders();
  ASSERT_EQ(found.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(folded(found[i]), folded(want[i]));
    EXPECT_TRUE(fs::is_regular_file(fs::path(found[i]) / "Database" / "HypDatabase.mdb"))
        << found[i];
  }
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
      // Wine keeps no file time before 1970 (it comes back as another time): such a row says
      // nothing about the rule there.
      if (test::ModifiedSeconds(folder + "/sub/a.txt") != *c.stamp) {
        RecordProperty(std::string("time not kept: ") + c.name, 1);
        continue;
      }
    }
    search.AddInstallation("", folder);
    EXPECT_EQ(List.Rows.back().sub.at(2), c.text) << c.name;
  }
}

TEST_F(InstallSearchTest, DatabaseErrorEndsSearchAfterCleanUp) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  Prefix.AddInstallation("Goed");
  const std::string bad =
      test::MakeDataFolder(Native(Prefix.ProgramFiles() + "/Corvante/Quarn/Kapot/Data"));
  test::WriteDamagedJet4(bad + Native("Database/HypDatabase.mdb"), test::Jet4Damage::TextFile);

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
