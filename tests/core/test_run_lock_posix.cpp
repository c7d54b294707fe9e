// Two runs at once on one archive or one data folder, and a backup of a database that another
// program has open. Linux only: the other run is a forked child holding its locks, and the
// other program a child holding an fcntl lock, which is how Wine shows a Windows program's.
#include <gtest/gtest.h>

#include <filesystem>

#include "BackupRunFixture.h"
#include "core/ChildProcessPosix.h"
#include "core/restore/RestorePoint.h"
#include "core/restore/RestoreRun.h"
#include "core/run/RunLock.h"
#include "platform/Platform.h"

namespace drak::test::backuprun {
namespace {

enum class Kind { Backup, BackupElsewhere, Restore, Undo };

// The data folder as the messages spell it.
std::string Folder(const Fixture& f) { return f.data.substr(0, f.data.size() - 1); }

// Runs one run of `kind` on the fixture's data folder; onLine sees every line it logs.
// Returns its last line ("FOUT: ..." when it failed).
std::string RunOne(Fixture& f, Kind kind, const std::function<void(const std::string&)>& onLine) {
  TRecordingSink sink;
  sink.onLine = onLine;
  switch (kind) {
    case Kind::Backup:
    case Kind::BackupElsewhere: {
      BackupRequest request = BackupRequestFrom(f.globals);
      if (kind == Kind::BackupElsewhere) request.targetFilename = "Andere backup";
      TBackupRun run(sink, f.Context());
      run.Execute(request);
      break;
    }
    case Kind::Restore: {
      TRestoreRun run(sink, f.Context());
      RestoreRequest request{f.Destination(), "geheim", f.data, false};
      TFixedAnswer yes;
      run.Execute(request, std::ref(yes));
      break;
    }
    case Kind::Undo:
      try {
        UndoRestorePoint(f.data, "", [&](const std::string& line) { sink.LogLine(line); });
        sink.LogLine("klaar");
      } catch (const std::exception& e) {
        sink.LogLine(std::string("FOUT: ") + e.what());
      }
      break;
  }
  return sink.lines.empty() ? std::string() : sink.lines.back();
}

// Where each run stops in the child while it holds its locks: a line it logs in the middle.
bool IsMidRun(Kind kind, const std::string& line) {
  switch (kind) {
    case Kind::Backup:
    case Kind::BackupElsewhere:
      return line.rfind(" Comprimeren van ", 0) == 0;
    case Kind::Restore:
      return line.rfind(" Decomprimeren van ", 0) == 0;
    case Kind::Undo:
      return line.rfind(" Teruggezet: ", 0) == 0;
  }
  return false;
}

std::vector<std::string> LockFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (IsOwnLockName(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

TEST(RunLock, ASecondRunIsRefusedWhileTheFirstHoldsTheArchiveOrTheFolder) {
  struct Case {
    Kind first, second;
    const char* message;  // "$archive" and "$data" stand for the paths
  } cases[] = {
      {Kind::Backup, Kind::Backup, "Er loopt al een backup naar $archive"},
      {Kind::Backup, Kind::BackupElsewhere, "Er loopt al een backup van $data"},
      {Kind::Backup, Kind::Restore, "Er loopt al een backup van $data"},
      {Kind::Restore, Kind::Backup, "Er loopt al een herstel naar $data"},
      {Kind::Restore, Kind::Restore, "Er loopt al een herstel naar $data"},
      {Kind::Restore, Kind::Undo, "Er loopt al een herstel naar $data"},
      {Kind::Undo, Kind::Restore, "In $data wordt al een herstel ongedaan gemaakt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " +
                 std::to_string(static_cast<int>(c.second)));
    Fixture f;
    ASSERT_TRUE(f.Run());
    // A restore point for the undo: a restore over the same installation.
    ASSERT_EQ(RunOne(f, Kind::Restore, nullptr), "Herstel voltooid!");
    ASSERT_EQ(ListRestorePoints(f.data).size(), 1u);

    PausedChild first([&](PausedChild& self) {
      bool paused = false;
      const std::string last = RunOne(f, c.first, [&](const std::string& line) {
        if (!paused && IsMidRun(c.first, line)) {
          paused = true;
          self.Ready();
        }
      });
      return paused && last.rfind("FOUT", 0) != 0 ? 0 : 1;
    });
    ASSERT_TRUE(first.WaitReady());
    const auto archiveBefore = ReadFile(f.Destination());

    std::string expected = c.message;
    if (auto at = expected.find("$archive"); at != std::string::npos)
      expected.replace(at, 8, f.Destination());
    if (auto at = expected.find("$data"); at != std::string::npos)
      expected.replace(at, 5, Folder(f));
    expected +=
        " (computer " + platform::ComputerName() + ", proces " + std::to_string(first.Pid()) + ")";
    const std::string refused = RunOne(f, c.second, nullptr);
    EXPECT_EQ(refused.rfind("FOUT: ", 0), 0u) << refused;
    EXPECT_NE(refused.find(expected), std::string::npos) << refused << "\nexpected: " << expected;
    // Refused before anything was written: no archive replaced, no restore point pruned.
    EXPECT_EQ(ReadFile(f.Destination()), archiveBefore);
    EXPECT_FALSE(fs::exists(f.target + "/Andere backup (15-12-14).zip"));

    // The first run ends as it would have alone, and no run leaves a lock file behind.
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(RunCommand("unzip -qq -t -P " + ShellQuote(f.Password()) + " " +
                         ShellQuote(f.Destination()) + " >/dev/null"),
              0);
    // An undo keeps what it replaces in a point of its own, in place of the point it undid.
    EXPECT_EQ(ListRestorePoints(f.data).size(), c.first == Kind::Restore ? 2u : 1u);
    EXPECT_TRUE(LockFilesIn(f.target).empty());
    EXPECT_TRUE(LockFilesIn(f.data).empty());
  }
}

// A run killed while it holds its locks frees them: the next run goes ahead and cleans up.
TEST(RunLock, AKilledRunFreesItsLocks) {
  Fixture f;
  ASSERT_TRUE(f.Run());
  PausedChild first([&](PausedChild& self) {
    RunOne(f, Kind::Backup, [&](const std::string& line) {
      if (IsMidRun(Kind::Backup, line)) self.Ready();
    });
    return 0;
  });
  ASSERT_TRUE(first.WaitReady());
  first.Kill();
  f.sink.Clear();
  EXPECT_TRUE(f.Run()) << f.sink.lines.back();
  EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
  EXPECT_TRUE(LockFilesIn(f.data).empty());
}

// A backup into a folder of the Uitvoer tree it stores: its own lock file there is left out,
// as its temporary archive is.
TEST(RunLock, ALockFileNeverGoesIntoABackup) {
  Fixture f;
  f.target = f.data + "Rapport/Uitvoer/Backups";
  fs::create_directories(f.target);
  f.globals.SetStringItem("TargetFolder", f.target);
  ASSERT_TRUE(f.Run()) << f.sink.lines.back();
  for (const std::string& name : Names(ZipInfoList(f.Destination())))
    EXPECT_EQ(name.find(".~drak-"), std::string::npos) << name;
  EXPECT_TRUE(LockFilesIn(f.target).empty());
}

// A database that Quarn has open (its lock, or the lock on its Jet lock file "<name>.ldb")
// stops the backup before anything is written; a lock file that nobody holds does not.
TEST(BackupRunDatabaseInUse, StopsOnlyWhileAnotherProgramHoldsTheDatabase) {
  struct Case {
    const char* what;
    const char* ldb;     // a Jet lock file beside the database, or nullptr
    const char* locked;  // the file the other program locks, or nullptr
  } cases[] = {
      {"database locked", nullptr, "Database/HypDatabase.mdb"},
      {"Jet lock file held", "Database/HypDatabase.ldb", "Database/HypDatabase.ldb"},
      {"Jet lock file in other letter case held", "Database/HYPDATABASE.LDB",
       "Database/HYPDATABASE.LDB"},
      {"Jet lock file left by a crash", "Database/HypDatabase.ldb", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.Run());
    const auto before = Snapshot(f.target);
    if (c.ldb) WriteFile(f.data + c.ldb, std::string(64, '\0'));
    std::unique_ptr<LockChild> quarn;
    if (c.locked) {
      quarn = std::make_unique<LockChild>(f.data + c.locked, ChildLock::Record, 0x10000000, 1);
      ASSERT_TRUE(quarn->Running());
    }
    f.sink.Clear();
    const bool ok = f.Run();
    if (!c.locked) {
      EXPECT_TRUE(ok) << f.sink.lines.back();
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(OnlyErrorLine(f.sink.lines),
              "FOUT: [EInOutError] De database " + f.data +
                  "Database/HypDatabase.mdb is in gebruik door een ander programma; sluit Quarn "
                  "af en probeer het opnieuw");
    EXPECT_EQ(f.sink.Count("Comprimeren"), 0u);
    EXPECT_EQ(Snapshot(f.target), before);
    EXPECT_TRUE(FolderListing(f.temp).empty());
  }
}

}  // namespace
}  // namespace drak::test::backuprun
