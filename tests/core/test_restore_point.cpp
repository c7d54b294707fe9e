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
  // The undo kept what it replaced in a point of its own, the newest (its second was taken).
  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 15.30.46", "2024-05-01 15.30.45",
                                      "2024-05-01 14.30.45"}));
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

// A run that fails after it replaced a file puts it back from its point, says so, and leaves
// no point behind: the target is as it was, so there is nothing to undo.
TEST_F(RestorePointTest, AFailedRunThatReplacedFilesIsRolledBack) {
  const std::string oldInfo = ReadFile(target + "Database/Info.mdb");
  WriteArchive(
      {{"Database/Info.mdb", "nieuwe info"}, {"Database/HypDatabase.mdb", SampleBytes(200000, 2)}});
  std::string b = ReadFile(ArchivePath());
  const auto [offset, size] = EntryDataRange(b, "Database/HypDatabase.mdb");
  b[offset + size - 100] = static_cast<char>(b[offset + size - 100] ^ 1);
  WriteFile(ArchivePath(), b);

  EXPECT_FALSE(Run());

  EXPECT_EQ(ReadFile(target + "Database/Info.mdb"), oldInfo);
  ASSERT_GE(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[sink.lines.size() - 2],
            "Het herstel is teruggedraaid: de installatie is weer zoals ze was.");
  EXPECT_EQ(ErrorLine().rfind("FOUT: [EZipDataError] ", 0), 0u) << ErrorLine();
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), "");
  EXPECT_TRUE(ListRestorePoints(target).empty());
}

// Undo refuses, with the target unchanged, when there is nothing to undo, the name is unknown,
// a kept file is missing, or the point's list leads outside the data folder; a restore does not.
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
  // A damaged point of an earlier restore that finished does not stop the next restore.
  EXPECT_TRUE(Run()) << ErrorLine();
}

// A run that fails after N of its steps (replacements and new files) rolls back: every replaced
// file is back with its mode and time, every new file and folder is gone, and so is the point.
// Until then the point's list says that its run is unfinished.
TEST_F(RestorePointTest, RollBackAfterEachStep) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  const std::function<void()> steps[] = {
      [&] { Replace(target + "Database/HypDatabase.mdb", "nieuwe database"); },
      [&] {
        fs::create_directories(target + "Rapport/Uitvoer/Nieuw/Diep");
        WriteFile(target + "Rapport/Uitvoer/Nieuw/Diep/x.pdf", "nieuw");
      },
      [&] { Replace(brief, "nieuwe brief"); },
      [&] { WriteFile(target + "Database/Extra.mdb", "erbij"); },
  };
  for (std::size_t done = 0; done <= std::size(steps); ++done) {
    SCOPED_TRACE(done);
    const auto before = StatTree(target);
    undoLog.clear();
    {
      TRestorePoint point(target, now);
      point.Keep("Database/HypDatabase.mdb");
      point.Keep("Rapport/Uitvoer/Klant/brief.pdf");
      point.AddCreatedFolder("Rapport/Uitvoer/Nieuw");
      point.AddCreatedFolder("Rapport/Uitvoer/Nieuw/Diep");
      point.AddCreatedFile("Rapport/Uitvoer/Nieuw/Diep/x.pdf");
      point.AddCreatedFile("Database/Extra.mdb");
      point.Seal();
      EXPECT_NE(ReadFile(point.Folder() + "herstelpunt.txt").find("status=onvoltooid\n"),
                std::string::npos);
      for (std::size_t i = 0; i < done; ++i) steps[i]();

      point.RollBack([this](const std::string& l) { undoLog.push_back(l); });
    }
    EXPECT_EQ(ChangedPaths(before, StatTree(target)), "");
    EXPECT_FALSE(fs::exists(target + kRestorePointsFolder));
    EXPECT_EQ(Logged(" Teruggezet: Database/HypDatabase.mdb"), done >= 1);
    EXPECT_EQ(Logged(" Map verwijderd: Rapport/Uitvoer/Nieuw"), done >= 2);
    EXPECT_TRUE(Logged("De installatie is teruggezet zoals zij was."));
  }
}

// What cannot be put back is named; the rest goes back all the same, and the point stays, still
// unfinished, until the next undo puts back the rest.
TEST_F(RestorePointTest, RollBackThatFailsKeepsThePoint) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  const auto before = StatTree(target);
  std::string folder;
  {
    TRestorePoint point(target, now);
    folder = point.Folder();
    point.Keep("Database/HypDatabase.mdb");
    point.Keep("Rapport/Uitvoer/Klant/brief.pdf");
    point.Seal();
    Replace(target + "Database/HypDatabase.mdb", "nieuwe database");
    Replace(brief, "nieuwe brief");
    // The brief's folder became a file: nothing can be put into it.
    fs::remove_all(target + "Rapport/Uitvoer/Klant");
    WriteFile(target + "Rapport/Uitvoer/Klant", "in de weg");
    try {
      point.RollBack([this](const std::string& l) { undoLog.push_back(l); });
      ADD_FAILURE() << "rolled back";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find("brief.pdf\" kan niet worden teruggezet"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_TRUE(Logged(" Teruggezet: Database/HypDatabase.mdb"));
  EXPECT_TRUE(fs::exists(folder + "herstelpunt.txt"));
  EXPECT_TRUE(ListRestorePoints(target).empty());  // unfinished: not one to undo

  fs::remove(target + "Rapport/Uitvoer/Klant");
  undoLog.clear();
  EXPECT_EQ(Undo(), "2024-05-01 12.30.45");
  EXPECT_EQ(ChangedPaths(before, StatTree(target)), "");
  EXPECT_FALSE(fs::exists(target + kRestorePointsFolder));
}

// Undo loses nothing: a kept file and a created file changed after the restore are named in the
// log and kept in a new point (an unchanged one is not named), and the next undo brings the
// changed versions back instead of undoing an older restore.
TEST_F(RestorePointTest, UndoKeepsWhatChangedSinceTheRestore) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  const std::string x = target + "Rapport/Uitvoer/Nieuw/x.pdf";
  WriteFile(brief, "oude brief");
  const std::string oldDatabase = ReadFile(target + "Database/HypDatabase.mdb");
  WriteArchive({{"Database/HypDatabase.mdb", "database uit de backup"},
                {"Uitvoer/Klant/brief.pdf", "brief uit de backup"},
                {"Uitvoer/Nieuw/x.pdf", "x uit de backup"}});
  ASSERT_TRUE(Run()) << ErrorLine();
  WriteFile(brief, "brief van vandaag");
  WriteFile(x, "x van vandaag");
  now += std::chrono::hours(24);

  EXPECT_EQ(Undo(), "2024-05-01 12.30.45");

  EXPECT_TRUE(Logged(" Gewijzigd sinds het herstel: Rapport/Uitvoer/Klant/brief.pdf"));
  EXPECT_TRUE(Logged(" Gewijzigd sinds het herstel: Rapport/Uitvoer/Nieuw/x.pdf"));
  EXPECT_FALSE(Logged(" Gewijzigd sinds het herstel: Database/HypDatabase.mdb"));
  EXPECT_TRUE(
      Logged("De versies van voor het ongedaan maken zijn bewaard in herstelpunt "
             "2024-05-02 12.30.45."));
  EXPECT_EQ(ReadFile(brief), "oude brief");
  EXPECT_FALSE(fs::exists(target + "Rapport/Uitvoer/Nieuw"));
  EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), oldDatabase);
  const std::string kept = PointFolder("2024-05-02 12.30.45");
  EXPECT_EQ(ReadFile(kept + "Rapport/Uitvoer/Klant/brief.pdf"), "brief van vandaag");
  EXPECT_EQ(ReadFile(kept + "Rapport/Uitvoer/Nieuw/x.pdf"), "x van vandaag");
  EXPECT_EQ(ListRestorePoints(target), std::vector<std::string>{"2024-05-02 12.30.45"});

  undoLog.clear();
  EXPECT_EQ(Undo(), "2024-05-02 12.30.45");

  EXPECT_EQ(ReadFile(brief), "brief van vandaag");
  EXPECT_EQ(ReadFile(x), "x van vandaag");
  EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "database uit de backup");
  for (const std::string& line : undoLog)
    EXPECT_EQ(line.find("Gewijzigd"), std::string::npos) << line;
}

// A data folder named with letters outside every ANSI code page: the restore keeps what it
// replaces, the oldest point is pruned, and the undo puts a file back into a folder removed
// since, removes what the restore created, and then the point itself.
TEST_F(RestorePointTest, DataFolderNamedOutsideTheCodePage) {
  // "Łódź Ærø 東京"
  const std::string place =
      "\xc5\x81\xc3\xb3\x64\xc5\xba \xc3\x86r\xc3\xb8 \xe6\x9d\xb1\xe4\xba\xac";
  target = MakeDataFolder(dir / (place + "/Data"));
  globals.SetStringItem("TargetFolder", target);
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  for (int i = 0; i < 4; ++i) {
    now = LocalTime(2024, 5, 1, 12 + i, 30, 45);
    std::vector<ZipFixtureEntry> entries = {
        {"Uitvoer/Klant/brief.pdf", "brief " + std::to_string(i)}};
    if (i == 3) entries.push_back({"Uitvoer/Nieuw/x.pdf", "nieuw"});
    WriteArchive(entries);
    ASSERT_TRUE(Run()) << ErrorLine();
  }
  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 15.30.45", "2024-05-01 14.30.45",
                                      "2024-05-01 13.30.45"}));
  EXPECT_FALSE(fs::exists(U8(PointFolder("2024-05-01 12.30.45"))));
  EXPECT_EQ(ReadFile(target + "Rapport/Uitvoer/Nieuw/x.pdf"), "nieuw");
  fs::remove_all(U8(target + "Rapport/Uitvoer/Klant"));

  EXPECT_EQ(Undo(), "2024-05-01 15.30.45");

  EXPECT_EQ(ReadFile(brief), "brief 2");
  EXPECT_FALSE(fs::exists(U8(target + "Rapport/Uitvoer/Nieuw")));
  EXPECT_FALSE(fs::exists(U8(PointFolder("2024-05-01 15.30.45"))));
  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 15.30.46", "2024-05-01 14.30.45",
                                      "2024-05-01 13.30.45"}));
}

}  // namespace
}  // namespace drak::test
