// Restore points: what a restore replaces is kept, the undo puts it back, and what goes wrong
// is said.
#include "RestorePointFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::restorepoint;

// The three newest points stay, a point unfinished by a killed run goes, other files of the
// user stay; two restores in one second get two points; an older point is undone by name.
TEST_F(RestorePointTest, KeepsTheThreeNewestPoints) {
  const std::string points = target + kRestorePointsFolder + "/";
  fs::create_directories(points + "2020-01-01 00.00.00");  // no list: a run was killed there
  WriteFile(points + "notities.txt", "van de gebruiker");
  const FileTime t0 = now;
  const std::vector<FileTime> clock = {t0, t0, t0 + std::chrono::hours(1),
                                       t0 + std::chrono::hours(2), t0 + std::chrono::hours(3)};
  for (std::size_t i = 0; i < clock.size(); ++i) {
    now = clock[i];
    WriteArchive({{"Database/HypDatabase.mdb", "versie " + std::to_string(i + 1)}});
    ASSERT_TRUE(Run()) << ErrorLine();
  }

  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 15.30.45", "2024-05-01 14.30.45",
                                      "2024-05-01 13.30.45"}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(points)) left.push_back(Utf8(e.path().filename()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"2024-05-01 13.30.45", "2024-05-01 14.30.45",
                                            "2024-05-01 15.30.45", "notities.txt"}));
  // The second run of the first second took the next second; its point was pruned with the
  // first one, and the point of 13.30.45 holds what that run replaced: version 2.
  EXPECT_EQ(ReadFile(PointFolder("2024-05-01 13.30.45") + "Database/HypDatabase.mdb"), "versie 2");

  EXPECT_EQ(Undo("2024-05-01 13.30.45"), "2024-05-01 13.30.45");
  EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "versie 2");
  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 15.30.45", "2024-05-01 14.30.45"}));
}

// A refused run, a run the user cancels and a run that fails before it replaced anything leave
// no restore point, and the settings name none.
TEST_F(RestorePointTest, RunsThatChangeNothingLeaveNoPoint) {
  struct Case {
    const char* name;
    std::function<void(RestorePointTest&)> arrange;
  };
  const Case cases[] = {
      {"refused: a link entry",
       [](RestorePointTest& t) {
         const ZipFixtureEntry link = LinkEntry("Uitvoer/koppeling", "/etc");
         t.WriteArchive({{"Database/HypDatabase.mdb", "nieuw"}, link});
       }},
      {"origin question answered No",
       [](RestorePointTest& t) {
         WriteZip(t.ArchivePath(),
                  {{"DRAK.ini", ManifestOf("ANDERE-PC")}, {"Database/HypDatabase.mdb", "nieuw"}},
                  t.Password());
         t.ask.answer = false;
       }},
      {"the first entry is damaged",
       [](RestorePointTest& t) {
         t.WriteArchive({{"Database/HypDatabase.mdb", SampleBytes(50000, 1)}});
         std::string b = ReadFile(t.ArchivePath());
         const auto [offset, size] = EntryDataRange(b, "Database/HypDatabase.mdb");
         b[offset + size / 2] = static_cast<char>(b[offset + size / 2] ^ 1);
         WriteFile(t.ArchivePath(), b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ask.answer = true;
    c.arrange(*this);
    const auto before = TreeOf(target, true);

    EXPECT_FALSE(Run());

    EXPECT_EQ(ChangedPaths(before, TreeOf(target, true)), "");
    EXPECT_FALSE(fs::exists(target + kRestorePointsFolder));
    EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), "");
    for (const std::string& line : sink.lines)
      EXPECT_EQ(line.find("bewaard"), std::string::npos) << line;
  }
}

// A run that fails after it replaced a file keeps its point, names it in the log, and the point
// gives the replaced file back: deleting it would lose the only copy of the old version.
TEST_F(RestorePointTest, AFailedRunThatReplacedFilesKeepsItsPoint) {
  const std::string oldInfo = ReadFile(target + "Database/Info.mdb");
  WriteArchive(
      {{"Database/Info.mdb", "nieuwe info"}, {"Database/HypDatabase.mdb", SampleBytes(200000, 2)}});
  std::string b = ReadFile(ArchivePath());
  const auto [offset, size] = EntryDataRange(b, "Database/HypDatabase.mdb");
  b[offset + size - 100] = static_cast<char>(b[offset + size - 100] ^ 1);
  WriteFile(ArchivePath(), b);

  EXPECT_FALSE(Run());

  ASSERT_EQ(ReadFile(target + "Database/Info.mdb"), "nieuwe info");
  const std::string point = PointFolder("2024-05-01 12.30.45");
  ASSERT_GE(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[sink.lines.size() - 2], "De vervangen bestanden zijn bewaard in " + point);
  EXPECT_EQ(ErrorLine().rfind("FOUT: [EZipDataError] ", 0), 0u) << ErrorLine();
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), "");
  Undo();
  EXPECT_EQ(ReadFile(target + "Database/Info.mdb"), oldInfo);
}

// Undo refuses, with the target unchanged, when there is nothing to undo, the name is unknown,
// a kept file is missing, or the point's list leads outside the data folder.
TEST_F(RestorePointTest, UndoRefusals) {
  WriteArchive({{"Database/HypDatabase.mdb", "nieuw"}, {"Uitvoer/nieuw.pdf", "nieuw"}});
  const std::string list = PointFolder("2024-05-01 12.30.45") + "herstelpunt.txt";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string pointName;
    const char* message;  // a part of the error message
  };
  const Case cases[] = {
      {"no point", [] {}, "", "geen herstelpunt"},
      {"unknown name", [this] { ASSERT_TRUE(Run()); }, "2024-05-01 12.30.46", "bestaat niet"},
      {"kept file missing",
       [this] { fs::remove(PointFolder("2024-05-01 12.30.45") + "Database/HypDatabase.mdb"); }, "",
       "ontbreekt"},
      {"list leads outside", [&] { WriteFile(list, ReadFile(list) + "nieuw=../../buiten.txt\n"); },
       "", "beschadigd"},
  };
  WriteFile(dir / "buiten.txt", "van iemand anders");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto before = TreeOf(dir.path(), true);
    try {
      Undo(c.pointName);
      ADD_FAILURE() << "undone";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(ChangedPaths(before, TreeOf(dir.path(), true)), "");
  }
}

}  // namespace
}  // namespace drak::test
