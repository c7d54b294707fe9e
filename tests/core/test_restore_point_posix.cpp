// Restore points of files with mode bits and old times, links in the target, and copies
// across file systems. Linux only: the mode bits, times and links are set with chmod(),
// utimensat() and symlink(), and the second file system is a tmpfs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdlib.h>
#include <sys/stat.h>

#include "RestorePointFixture.h"
#include "platform/ProcessStamp.h"

namespace drak::test {
namespace {

using namespace drak::test::restorepoint;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A restore keeps the files it replaces (hard links, under the names as they are on disk) and
// lists the ones it creates; undoing it gives back every file byte for byte with its mode and
// time, removes what the restore created, and the point with it.
TEST_F(RestorePointTest, RestoreThenUndoGivesEverythingBack) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  chmod(brief.c_str(), 0640);
  const timespec times[2] = {{0, UTIME_OMIT}, {1600000001, 500}};
  utimensat(AT_FDCWD, brief.c_str(), times, 0);
  const auto before = TreeOf(target, true);
  const struct stat oldDatabase = StatOf(target + "Database/HypDatabase.mdb");
  const struct stat oldBrief = StatOf(brief);
  WriteArchive({{"Database/HypDatabase.mdb", "nieuwe database"},
                {"UITVOER/klant/BRIEF.PDF", "nieuwe brief"},
                {"Uitvoer/Nieuw/Diep/x.pdf", "nieuw document"},
                {"Database/Extra.mdb", "nieuwe database erbij"}});

  ASSERT_TRUE(Run()) << ErrorLine();

  const std::string point = PointFolder("2024-05-01 12.30.45");
  ASSERT_GE(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[sink.lines.size() - 2], "De vervangen bestanden zijn bewaard in " + point);
  EXPECT_EQ(sink.lines.back(), "Herstel voltooid!");
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), point);
  EXPECT_EQ(ListRestorePoints(target), std::vector<std::string>{"2024-05-01 12.30.45"});
  EXPECT_EQ(ReadFile(brief), "nieuwe brief");
  // The point holds the old versions and its list, nothing of what the restore created.
  auto kept = TreeOf(point);
  EXPECT_EQ(kept.erase("herstelpunt.txt"), 1u);
  EXPECT_EQ(kept, (std::map<std::string, std::string>{
                      {"Database/", ""},
                      {"Database/HypDatabase.mdb", before.at("Database/HypDatabase.mdb")},
                      {"Rapport/", ""},
                      {"Rapport/Uitvoer/", ""},
                      {"Rapport/Uitvoer/Klant/", ""},
                      {"Rapport/Uitvoer/Klant/brief.pdf", "oude brief"}}));
  EXPECT_EQ(StatOf(point + "Database/HypDatabase.mdb").st_ino, oldDatabase.st_ino);

  EXPECT_EQ(Undo(), "2024-05-01 12.30.45");

  EXPECT_EQ(ChangedPaths(before, TreeOf(target)), "");
  const struct stat back = StatOf(brief);
  EXPECT_EQ(back.st_mode, oldBrief.st_mode);
  EXPECT_EQ(back.st_mtim.tv_sec, oldBrief.st_mtim.tv_sec);
  EXPECT_EQ(back.st_mtim.tv_nsec, oldBrief.st_mtim.tv_nsec);
  EXPECT_TRUE(Logged(" Teruggezet: Database/HypDatabase.mdb"));
  EXPECT_TRUE(Logged(" Teruggezet: Rapport/Uitvoer/Klant/brief.pdf"));
  EXPECT_TRUE(Logged(" Verwijderd: Rapport/Uitvoer/Nieuw/Diep/x.pdf"));
  EXPECT_TRUE(Logged(" Verwijderd: Database/Extra.mdb"));
  // What the undo replaced is in a point of its own.
  EXPECT_EQ(ListRestorePoints(target), std::vector<std::string>{"2024-05-01 12.30.46"});
}

// A file on another file system (the user's Rapport folder on another disk) is copied into the
// point, with its time, and put back through the link.
TEST_F(RestorePointTest, CopiesWhatLiesOnAnotherFileSystem) {
  std::string other = "/dev/shm/drak-test-XXXXXX";
  if (!mkdtemp(other.data())) GTEST_SKIP() << "no second file system";
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{other};
  if (StatOf(other).st_dev == StatOf(target).st_dev) GTEST_SKIP() << "no second file system";
  WriteFile(target + "Rapport/Uitvoer/brief.pdf", "oude brief");
  fs::copy(target + "Rapport", other + "/Rapport",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(target + "Rapport");
  fs::create_directory_symlink(other + "/Rapport", target + "Rapport");
  const struct stat oldBrief = StatOf(other + "/Rapport/Uitvoer/brief.pdf");
  WriteArchive({{"Uitvoer/brief.pdf", "nieuwe brief"}});

  ASSERT_TRUE(Run()) << ErrorLine();

  const std::string kept = PointFolder("2024-05-01 12.30.45") + "Rapport/Uitvoer/brief.pdf";
  const struct stat copy = StatOf(kept);
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_NE(copy.st_dev, oldBrief.st_dev);
  EXPECT_EQ(copy.st_mtim.tv_sec, oldBrief.st_mtim.tv_sec);
  EXPECT_EQ(ReadFile(kept), "oude brief");
  EXPECT_EQ(ReadFile(other + "/Rapport/Uitvoer/brief.pdf"), "nieuwe brief");

  Undo();

  EXPECT_EQ(ReadFile(other + "/Rapport/Uitvoer/brief.pdf"), "oude brief");
  EXPECT_TRUE(fs::is_symlink(target + "Rapport"));
}

// Which Place() of the child's restore ends it with SIGKILL (1 is the first).
std::atomic<int> placesBeforeKill{0};

// A restore killed with SIGKILL after its N-th replacement, with named temporary files (so the
// kill leaves complete ones behind), then an undo: the undo first completes the putting back,
// removes what that run left, and the data folder is as before, byte for byte with mode and time,
// without an empty folder or a temporary file.
TEST_F(RestorePointTest, UndoAfterAKilledRestorePutsEverythingBack) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  chmod(brief.c_str(), 0640);
  const timespec times[2] = {{0, UTIME_OMIT}, {1600000001, 500}};
  utimensat(AT_FDCWD, brief.c_str(), times, 0);
  WriteArchive({{"Database/HypDatabase.mdb", SampleBytes(300000, 1)},
                {"Database/Info.mdb", "nieuwe info"},
                {"Uitvoer/Nieuw/Diep/x.pdf", "nieuw document"},
                {"Uitvoer/Klant/brief.pdf", "nieuwe brief"},
                {"Database/Extra.mdb", "erbij"}});
  for (const bool nextIsRestore : {false, true})
    for (int kill : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(std::string(nextIsRestore ? "restore" : "undo") + " after kill " +
                   std::to_string(kill));
      const auto before = StatTree(target);
      const pid_t pid = fork();
      if (pid == 0) {
        TReplacementFile::SetUseUnnamedFiles(false);
        placesBeforeKill = kill;
        TReplacementFile::SetBeforePlaceHook([](const std::string&) {
          if (--placesBeforeKill == 0) ::kill(getpid(), SIGKILL);
        });
        Run();
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      fs::remove_all(dir / "temp");  // the run folder, which the next start removes
      fs::create_directories(dir / "temp");
      ASSERT_NE(ChangedPaths(before, StatTree(target)), "");

      undoLog.clear();
      if (nextIsRestore) {
        // The next restore puts back first and then restores over the folder as it was: its
        // own undo gives the folder from before the killed run.
        ASSERT_TRUE(Run()) << ErrorLine();
        undoLog = sink.lines;
        EXPECT_EQ(ReadFile(brief), "nieuwe brief");
        UndoRestorePoint(
            target, "", [](const std::string&) {}, now + std::chrono::hours(1));
        fs::remove_all(target + kRestorePointsFolder);  // the undo's own point
      } else {
        EXPECT_EQ(Undo(), "2024-05-01 12.30.45");
        EXPECT_FALSE(fs::exists(target + kRestorePointsFolder));
      }

      EXPECT_EQ(ChangedPaths(before, StatTree(target)), "");
      EXPECT_TRUE(
          Logged("Het herstel met herstelpunt 2024-05-01 12.30.45 is niet afgemaakt; de "
                 "installatie wordt teruggezet zoals zij was..."));
      EXPECT_TRUE(
          Logged("De installatie is teruggezet zoals zij was voor het onderbroken herstel."));
    }
}

// A restore of many documents: its point's lists run to many pieces of the stream they are
// written in, and must still read back whole. Finished, the undo removes every document it
// created; killed while its finished list is put in place, the point is still the unfinished
// one it sealed, and the undo puts everything back from it.
TEST_F(RestorePointTest, AListOfManyPathsReadsBackWhole) {
  WriteFile(target + "Rapport/Uitvoer/Klant/brief.pdf", "oude brief");
  std::vector<ZipFixtureEntry> entries = {{"Database/HypDatabase.mdb", "nieuwe database"},
                                          {"Uitvoer/Klant/brief.pdf", "nieuwe brief"}};
  for (int i = 0; i < 1500; ++i)
    entries.push_back({"Uitvoer/Klant met een lange naam " + std::to_string(i % 40) +
                           "/document met een lange naam " + std::to_string(i) + ".pdf",
                       "document " + std::to_string(i)});
  WriteArchive(entries);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed while the finished list is put in place" : "finished");
    const auto before = StatTree(target);
    if (killed) {
      const pid_t pid = fork();
      if (pid == 0) {
        TReplacementFile::SetUseUnnamedFiles(false);
        TReplacementFile::SetBeforePlaceHook([](const std::string& path) {
          if (ExtractFileName(path) == "herstelpunt.txt") ::kill(getpid(), SIGKILL);
        });
        Run();
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      fs::remove_all(dir / "temp");
      fs::create_directories(dir / "temp");
      const std::string list = ReadFile(PointFolder("2024-05-01 12.30.45") + "herstelpunt.txt");
      EXPECT_EQ(list.rfind("status=onvoltooid\n", 0), 0u);
    } else {
      ASSERT_TRUE(Run()) << ErrorLine();
      const std::string list = ReadFile(PointFolder("2024-05-01 12.30.45") + "herstelpunt.txt");
      EXPECT_EQ(list.rfind("status=voltooid\n", 0), 0u);
      EXPECT_GT(list.size(), 4u * 64 * 1024);
    }
    EXPECT_EQ(ReadFile(target + "Rapport/Uitvoer/Klant met een lange naam 19/document met een "
                                "lange naam 1499.pdf"),
              "document 1499");

    undoLog.clear();
    EXPECT_EQ(Undo(), "2024-05-01 12.30.45");

    EXPECT_EQ(ChangedPaths(before, StatTree(target)), "");
    EXPECT_EQ(std::count_if(undoLog.begin(), undoLog.end(),
                            [](const std::string& l) { return l.rfind(" Verwijderd: ", 0) == 0; }),
              1500);
    EXPECT_FALSE(Logged(" Gewijzigd sinds het herstel: Rapport/Uitvoer/Klant/brief.pdf"));
    fs::remove_all(target + kRestorePointsFolder);  // the undo's own point
  }
}

// Sets TZ for one test and puts the earlier value back.
struct ZoneForTest {
  ZoneForTest() {
    if (const char* tz = getenv("TZ")) old = tz;
    had = getenv("TZ") != nullptr;
  }
  ~ZoneForTest() {
    had ? setenv("TZ", old.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  std::string old;
  bool had = false;
};

// Points are ordered by the sequence in their lists, not by their local-time names: a restore
// after a change of time zone has an older-looking name and is still the newest, for undo and
// for pruning; a point of the last release named in 2099 counts as older than every new one.
TEST_F(RestorePointTest, TheOrderSurvivesAChangeOfTimeZone) {
  ZoneForTest zone;
  zone.Set("Europe/Amsterdam");
  const std::string legacy = PointFolder("2099-01-01 00.00.00");
  WriteFile(legacy + "Database/HypDatabase.mdb", "van 2099");
  WriteFile(legacy + "herstelpunt.txt", "vervangen=Database/HypDatabase.mdb\n");
  using namespace std::chrono;
  now = sys_days{2024y / 5 / 1} + 10h + 30min;
  const char* zones[] = {"Europe/Amsterdam", "America/New_York", "America/New_York"};
  for (int i = 0; i < 3; ++i) {
    zone.Set(zones[i]);
    WriteArchive({{"Database/HypDatabase.mdb", "versie " + std::to_string(i + 1)}});
    ASSERT_TRUE(Run()) << ErrorLine();
    if (i == 1) {
      EXPECT_EQ(ListRestorePoints(target),
                (std::vector<std::string>{"2024-05-01 06.40.00", "2024-05-01 12.30.00",
                                          "2099-01-01 00.00.00"}));
    }
    now += 10min;
  }
  EXPECT_EQ(ListRestorePoints(target),
            (std::vector<std::string>{"2024-05-01 06.50.00", "2024-05-01 06.40.00",
                                      "2024-05-01 12.30.00"}));
  EXPECT_FALSE(fs::exists(legacy));

  EXPECT_EQ(Undo(), "2024-05-01 06.50.00");
  EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "versie 2");
}

// Undo touches nothing outside the data folder and its point: not through a link that was not
// there at the restore (whether the restore's list names the path or someone added the line),
// not by putting back a kept file or folder that became a link, and not with a points folder
// that is a link or someone else's; the restore refuses those points folders too. Nothing
// changes anywhere.
TEST_F(RestorePointTest, HostileLinksAndListsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(RestorePointTest&, const std::string& outside)> arrange;
    const char* message;          // a part of the error
    bool restoreRefused = false;  // the arrangement comes before a restore that must fail
    bool asRoot = false;          // only root can give a folder to another user
  };
  const auto linkOutside = [](const std::string& from, const std::string& outside) {
    fs::remove_all(from);
    fs::create_directory_symlink(outside, from);
  };
  const Case cases[] = {
      {"a created file beyond a link made since",
       [&](RestorePointTest& t, const std::string& outside) {
         linkOutside(t.target + "Rapport/Uitvoer/L", outside);
       },
       "is een koppeling"},
      {"a line added to the list leads through a link",
       [&](RestorePointTest& t, const std::string& outside) {
         fs::create_directory_symlink(outside, t.target + "Rapport/Uitvoer/M");
         const std::string list = t.PointFolder("2024-05-01 12.30.45") + "herstelpunt.txt";
         WriteFile(list, ReadFile(list) + "nieuw=Rapport/Uitvoer/M/x.txt\n");
       },
       "is een koppeling"},
      {"a kept file became a link",
       [](RestorePointTest& t, const std::string& outside) {
         const std::string kept = t.PointFolder("2024-05-01 12.30.45") + "Database/Info.mdb";
         fs::remove(kept);
         fs::create_symlink(outside + "/x.txt", kept);
       },
       "beschadigd"},
      {"a kept folder became a link",
       [&](RestorePointTest& t, const std::string& outside) {
         fs::copy(t.PointFolder("2024-05-01 12.30.45") + "Database", outside + "/Database");
         linkOutside(t.PointFolder("2024-05-01 12.30.45") + "Database", outside + "/Database");
       },
       "beschadigd"},
      {"the points folder became a link",
       [](RestorePointTest& t, const std::string& outside) {
         const std::string points = t.target + kRestorePointsFolder;
         fs::rename(points, outside + "/punten");
         fs::create_directory_symlink(outside + "/punten", points);
       },
       "is een koppeling"},
      {"the points folder is a link before the restore",
       [](RestorePointTest& t, const std::string& outside) {
         fs::create_directory_symlink(outside, t.target + kRestorePointsFolder);
       },
       "is een koppeling", true},
      {"the points folder is someone else's",
       [](RestorePointTest& t, const std::string&) {
         ASSERT_EQ(chown((t.target + kRestorePointsFolder).c_str(), 4321, 4321), 0);
       },
       "niet van u", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && geteuid() != 0) continue;
    const std::string root = dir / ("geval " + std::to_string(++n));
    target = MakeDataFolder(root + "/Data");
    globals.SetStringItem("TargetFolder", target);
    const std::string outside = root + "/buiten";
    WriteFile(outside + "/x.txt", "van iemand anders");
    WriteArchive({{"Database/Info.mdb", "nieuwe info"}, {"Uitvoer/L/x.txt", "nieuw"}});
    if (c.restoreRefused) {
      c.arrange(*this, outside);
      const auto before = TreeOf(root, true);
      EXPECT_FALSE(Run());
      EXPECT_NE(ErrorLine().find(c.message), std::string::npos) << ErrorLine();
      EXPECT_EQ(ChangedPaths(before, TreeOf(root, true)), "");
    } else {
      ASSERT_TRUE(Run()) << ErrorLine();
      c.arrange(*this, outside);
    }
    const auto before = TreeOf(root, true);
    try {
      Undo();
      ADD_FAILURE() << "undone";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(ChangedPaths(before, TreeOf(root, true)), "");
  }
}

// An unfinished point whose run may still be going is left alone, and nothing is planned over it;
// one whose process id now belongs to another process (the computer restarted, say) is a dead
// run's and is put back. The point is left by a run of this test whose process is then said to
// be the test's parent.
TEST_F(RestorePointTest, UnfinishedPointsOfLiveAndReusedProcesses) {
  struct Case {
    const char* name;
    std::string started;      // what the list says about the start of the parent
    const char* undoMessage;  // a part of the undo's error; none: undone
  };
  const std::string parent = platform::ProcessStartStamp(getppid());
  if (parent.empty()) GTEST_SKIP() << "no process start times here";
  const Case cases[] = {
      {"the run still goes", parent, "loopt al een herstel"},
      {"the id was given again", parent + "0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = StatTree(target);
    std::string folder;
    {
      TRestorePoint point(target, now);
      folder = point.Folder();
      point.Keep("Database/Info.mdb");
      point.Seal();
      Replace(target + "Database/Info.mdb", "half hersteld");
    }
    std::string list = ReadFile(folder + "herstelpunt.txt");
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"proces", std::to_string(getppid())},
          {"processtart", c.started}}) {
      const std::size_t at = list.find(key + "=");
      ASSERT_NE(at, std::string::npos) << key;
      list.replace(at, list.find('\n', at) - at, key + "=" + value);
    }
    WriteFile(folder + "herstelpunt.txt", list);
    // Whatever undo does, no new restore starts over the half-restored files.
    try {
      TRestorePoint other(target, now + std::chrono::hours(1));
      ADD_FAILURE() << "a second point was made";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.undoMessage ? c.undoMessage : "niet afgemaakt"),
                std::string::npos)
          << e.what();
    }

    if (c.undoMessage) {
      try {
        Undo();
        ADD_FAILURE() << "undone";
      } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(c.undoMessage), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadFile(target + "Database/Info.mdb"), "half hersteld");
      // The next case starts from the data folder as it was.
      Replace(target + "Database/Info.mdb", ReadFile(folder + "Database/Info.mdb"));
      fs::remove_all(target + kRestorePointsFolder);
    } else {
      EXPECT_EQ(Undo(), "2024-05-01 12.30.45");
      EXPECT_EQ(ChangedPaths(before, StatTree(target)), "");
    }
  }
}
}  // namespace
}  // namespace drak::test
