// The restore run against other writers and the system: the run folder's mode 0700, archives of
// Info-ZIP zip and 7-Zip, a read-only target (with root's capabilities dropped), a full disk and
// a killed process (file-size limits, SIGKILL in forked children), and the round trip with our
// own backup checked by unzip. Linux only: mode bits are POSIX's, those writers are Linux
// programs run through the shell, and the faults are set up with fork(), setrlimit(), capset(),
// chmod() and kill().
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ChildProcessPosix.h"
#include "RestoreRunFixture.h"
#include "support/RestoreFixture.h"
#include "core/restore/RestorePoint.h"

#include <atomic>

namespace drak::test {
namespace {

using namespace drak::test::restorerun;

// Drops the capabilities that let root ignore file modes, for as long as the object lives.
class WithoutFileModeOverride {
 public:
  WithoutFileModeOverride() {
    syscall(SYS_capget, &FHeader, FSaved);
    __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &FHeader, reduced);
  }
  ~WithoutFileModeOverride() { syscall(SYS_capset, &FHeader, FSaved); }

 private:
  __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2]{};
};

// Runs a restore in a child process prepared by `setup`; returns the child's wait status and
// the log lines it wrote.
std::pair<int, std::vector<std::string>> RunInChild(
    RestoreTest& t, TGlobals& globals, RunContext& context,
    const std::function<void(TRecordingSink&)>& setup) {
  const std::string logFile = t.dir.path() + "/child.log";
  fs::remove(logFile);
  const pid_t pid = fork();
  if (pid == 0) {
    TRecordingSink sink;
    sink.onLine = [&](const std::string& message) {
      std::ofstream(logFile, std::ios::app) << message << "\n";
    };
    setup(sink);
    TRestoreRun run(sink, context);
    TFixedAnswer ask;
    const bool ok = run.Execute(RestoreRequestFrom(globals), std::ref(ask));
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::ifstream in(logFile);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  fs::remove(logFile);
  return {status, lines};
}

// An archive written by another tool (Info-ZIP or 7-Zip with ZipCrypto) restores into the
// target: databases, update file and documents byte for byte, times to two seconds, the log
// lines in archive order and the progress range of 100 per entry.
TEST_F(RestoreTest, RestoresArchivesOfOtherWriters) {
  struct Tool {
    const char* name;
    const char* command;  // %A archive, %P password
  };
  const Tool tools[] = {
      {"zip", "zip -q -r -e -P %P %A DRAK.ini Database Uitvoer </dev/null"},
      {"7z", "7z a -tzip -mem=ZipCrypto -p%P %A DRAK.ini Database Uitvoer >/dev/null"},
      // Entries that only libzip decodes, between ones that the workers decode.
      {"zip, partly bzip2",
       "zip -q -r -e -P %P %A DRAK.ini Database Uitvoer </dev/null && "
       "zip -q -Z bzip2 -e -P %P %A Database/Info.mdb Uitvoer/lijst.txt </dev/null"},
  };
  const std::map<std::string, std::string> files = {
      {"DRAK.ini", Manifest("PC-TEST")},
      {"Database/HypDatabase.mdb", SampleBytes(700000, 1)},
      {"Database/Info.mdb", SampleBytes(90000, 2)},
      {"Database/updates.ini", "[Updates]\r\nVersie=7\r\n"},
      {"Uitvoer/Klant A/2023/offerte.pdf", SampleBytes(30000, 3)},
      {"Uitvoer/Klant A/leeg.txt", ""},
      {"Uitvoer/lijst.txt", "lijst"},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    const std::string stage = dir / (std::string("stage-") + tool.name);
    WriteStage(stage, files);
    std::string command = tool.command;
    for (std::size_t at; (at = command.find("%A")) != std::string::npos;)
      command.replace(at, 2, ShellQuote(ArchivePath()));
    for (std::size_t at; (at = command.find("%P")) != std::string::npos;)
      command.replace(at, 2, ShellQuote(Password()));
    fs::remove(ArchivePath());
    ASSERT_EQ(RunCommand("cd " + ShellQuote(stage) + " && " + command), 0);
    const std::string kantoorBefore = ReadFile(target + "Database/KantoorDatabase.mdb");
    sink.Clear();

    ASSERT_TRUE(Run()) << ErrorLine();

    for (const auto& [rel, bytes] : files) {
      if (rel == "DRAK.ini") continue;
      const std::string restored =
          target + (rel.rfind("Uitvoer/", 0) == 0 ? "Rapport/" + rel : rel);
      ASSERT_TRUE(fs::exists(restored)) << restored;
      EXPECT_EQ(ReadFile(restored), bytes) << rel;
      EXPECT_LE(std::chrono::abs(MTimeOf(restored) - MTimeOf(stage + "/" + rel)),
                std::chrono::seconds(2))
          << rel;
    }
    EXPECT_FALSE(fs::exists(target + "DRAK.ini"));
    EXPECT_EQ(ReadFile(target + "Database/KantoorDatabase.mdb"), kantoorBefore);
    EXPECT_TRUE(fs::is_empty(dir / "temp"));

    ASSERT_GE(sink.lines.size(), 8u);
    EXPECT_EQ(sink.lines.front(), "Starten gegevensherstel...");
    EXPECT_EQ(sink.lines.back(), "Herstel voltooid!");
    EXPECT_EQ(
        std::count_if(sink.lines.begin(), sink.lines.end(),
                      [](const std::string& l) { return l.rfind(" Decomprimeren van ", 0) == 0; }),
        6);
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        " Decomprimeren van Database/HypDatabase.mdb (683,6 KB)"),
              sink.lines.end());
    zip::TZipReader reader;
    reader.SetFileName(ArchivePath());
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.back().total, 100.0 * static_cast<double>(reader.Count()));
    EXPECT_EQ(sink.progress.back().done, sink.progress.back().total);
  }
}

// A read-only Database folder: one error line, the old databases untouched, nothing left.
TEST_F(RestoreTest, ReadOnlyTargetFolder) {
  WriteArchive({{"DRAK.ini", Manifest("PC-TEST")}, {"Database/HypDatabase.mdb", "nieuw"}});
  const auto before = Snapshot();
  chmod((target + "Database").c_str(), 0555);
  {
    WithoutFileModeOverride asUser;
    EXPECT_FALSE(Run());
  }
  chmod((target + "Database").c_str(), 0755);
  EXPECT_EQ(ErrorLine().rfind("FOUT: [EInOutError] ", 0), 0u) << ErrorLine();
  EXPECT_NE(ErrorLine().find("HypDatabase.mdb"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
}

// Moves this process into a mount namespace of its own: directly for root, else inside a user
// namespace that maps this user to root there.
bool OwnMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  return true;
}

// What the plan can tell before the first change refuses the run with one error line and the
// target as it was: a disk too small for what the archive declares (a tiny archive of 100 MB of
// zeros onto a disk of 8 MiB), a database that another process holds a lock on (as Wine shows
// Quarn's), and a name that cannot be looked up (a folder without search permission), which
// must not be taken for a name that is not there. Each archive holds a database before the
// entry that fails, which a run that finds out late has replaced already.
TEST_F(RestoreTest, RefusedBeforeTheFirstChange) {
  struct Case {
    const char* name;
    std::vector<ZipFixtureEntry> entries;
    std::function<std::unique_ptr<LockChild>(const std::string& target)> setup;
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {"disk too small",
       {{"Database/Info.mdb", "klein"},
        {"Database/HypDatabase.mdb", std::string(1, '\0'), 0, false, 100u << 20}},
       nullptr,
       "FOUT: [EInOutError] Er is niet genoeg ruimte op de schijf van"},
      {"database in use",
       {{"Database/Info.mdb", "klein"}, {"Database/HypDatabase.mdb", "nieuw"}},
       [](const std::string& t) {
         return std::make_unique<LockChild>(t + "Database/HypDatabase.mdb", ChildLock::Record);
       },
       "FOUT: [EInOutError] Het bestand \""},
      {"folder without search permission",
       {{"Database/Info.mdb", "klein"}, {"Uitvoer/Klant/brief.pdf", "nieuw"}},
       [](const std::string& t) {
         fs::create_directories(t + "Rapport/Uitvoer/Klant");
         chmod((t + "Rapport/Uitvoer/Klant").c_str(), 0600);
         return std::unique_ptr<LockChild>();
       },
       "FOUT: [EInOutError] Het bestand \"Uitvoer/Klant/brief.pdf\" kan niet worden hersteld: "
       "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    std::vector<ZipFixtureEntry> entries = c.entries;
    entries.insert(entries.begin(), {"DRAK.ini", Manifest("PC-TEST")});
    WriteArchive(entries);
    ASSERT_LT(fs::file_size(ArchivePath()), 1u << 20);
    const bool smallDisk = c.setup == nullptr;
    // The small disk is a tmpfs in a mount namespace of the child's own.
    const std::string disk = scratch / "schijf";
    fs::create_directories(disk);
    const std::string& where = disk;
    const std::string report = scratch / "report.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (smallDisk &&
          (!OwnMountNamespace() || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0))
        _exit(77);
      target = MakeDataFolder(where + "/Quarn/Data");
      globals.SetStringItem("TargetFolder", target);
      std::unique_ptr<LockChild> lock;
      if (c.setup) lock = c.setup(target);
      if (lock && !lock->Running()) _exit(78);
      const auto before = TreeOf(where);
      bool ok;
      {
        WithoutFileModeOverride asUser;
        ok = Run();
      }
      chmod((target + "Rapport/Uitvoer/Klant").c_str(), 0755);
      std::ofstream out(report);
      out << (ok ? "ok" : "failed") << "\n"
          << ErrorLine() << "\n"
          << ChangedPaths(before, TreeOf(where)) << "end\n";
      out.close();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
      RecordProperty("no mount namespace for the small disk", 1);
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(report);
    std::string outcome, error, changes, line;
    std::getline(in, outcome);
    std::getline(in, error);
    while (std::getline(in, line) && line != "end") changes += line + "\n";
    EXPECT_EQ(outcome, "failed");
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    if (std::string(c.name) == "database in use") {
      EXPECT_NE(error.find("Database/HypDatabase.mdb\" is in gebruik; sluit Quarn af en probeer "
                           "het opnieuw."),
                std::string::npos)
          << error;
    }
    EXPECT_EQ(changes, "");
  }
}

// Every entry below the folder with its kind, content, mode and (for files and links) its
// modification time to the nanosecond, restore points included.
std::map<std::string, std::string> ExactTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string& v = tree[fs::relative(e.path(), root).string()];
    v = "mode " + std::to_string(st.st_mode);
    if (!S_ISDIR(st.st_mode))
      v += " time " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
           " " + (S_ISLNK(st.st_mode) ? fs::read_symlink(e.path()).string() : ReadFile(e.path()));
  }
  return tree;
}

// The moment a run is stopped: when the hook is asked to place file number `stopAt` + 1.
std::atomic<int> gPlaceCalls{0};
std::atomic<int> gStopAt{-1};
enum class Stop { Error, Interrupt, Kill };
std::atomic<Stop> gStop{Stop::Error};

void StopHook(const std::string&) {
  const int call = ++gPlaceCalls;
  if (call != gStopAt + 1) return;
  if (gStop == Stop::Error) {
    gStopAt = -1;
    throw EInOutError("Het bestand kan niet worden vervangen (test).");
  }
  if (gStop == Stop::Kill) kill(getpid(), SIGKILL);
}

// A restore stopped after N of its files are in place, for several N (none, one, some, all but
// one), by an error, by the user (the abort the terminal's Ctrl+C and SIGTERM raise through the
// sink), or by SIGKILL followed by the next run into the folder: every time the data folder
// ends byte for byte as it was, modes and times included, with no folder the run made, no
// restore point and no temporary file left; the first two say that they put it back.
TEST_F(RestoreTest, AStoppedRestoreLeavesTheFolderAsItWas) {
  WriteFile(target + "Rapport/Uitvoer/Klant A/brief.doc", "oude brief");
  chmod((target + "Rapport/Uitvoer/Klant A/brief.doc").c_str(), 0640);
  chmod((target + "Database/Info.mdb").c_str(), 0600);
  const std::vector<ZipFixtureEntry> entries = {
      {"DRAK.ini", Manifest("PC-TEST")},
      {"Database/Info.mdb", SampleBytes(70000, 1)},
      {"Uitvoer/Nieuw/Diep/a.pdf", SampleBytes(3000, 2)},
      {"Uitvoer/Klant A/brief.doc", "nieuwe brief"},
      {"Database/HypDatabase.mdb", SampleBytes(300000, 3)},
      {"Uitvoer/Klant A/Sub/c.pdf", "c"},
      {"Uitvoer/Nieuw/b.pdf", "b"},
      {"Database/updates.ini", "[Updates]\r\n"},
      {"Uitvoer/Klant B/d.pdf", "d"},
  };
  const int files = static_cast<int>(entries.size()) - 1;
  WriteArchive(entries);
  const auto before = ExactTree(target);
  struct Kind {
    const char* name;
    Stop stop;
  };
  for (const Kind& kind : {Kind{"error", Stop::Error}, Kind{"interrupt", Stop::Interrupt},
                           Kind{"kill, then undo", Stop::Kill}})
    for (const int n : {0, 1, 4, files - 1}) {
      SCOPED_TRACE(std::string(kind.name) + " after " + std::to_string(n) + " files");
      gPlaceCalls = 0;
      gStopAt = n;
      gStop = kind.stop;
      sink.Clear();
      if (kind.stop == Stop::Kill) {
        auto [status, lines] = RunInChild(*this, globals, context, [](TRecordingSink&) {
          TReplacementFile::SetBeforePlaceHook(StopHook);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        // What a kill always leaves outside the data folder's content: the run folder, and the
        // run's lock file where runs take one (its lock went with the process).
        fs::remove_all(dir / "temp");
        fs::create_directories(dir / "temp");
        fs::remove(target + ".~drak-map.lock");
        std::vector<std::string> log;
        UndoRestorePoint(target, "", [&](const std::string& l) { log.push_back(l); });
        EXPECT_FALSE(log.empty());
      } else {
        TReplacementFile::SetBeforePlaceHook(StopHook);
        sink.onProgress = [&](const TRecordingSink::Report&) {
          if (kind.stop == Stop::Interrupt && gStopAt == gPlaceCalls) {
            gStopAt = -1;
            throw EAbort();
          }
        };
        const bool ok = Run();
        TReplacementFile::SetBeforePlaceHook(nullptr);
        sink.onProgress = nullptr;
        EXPECT_FALSE(ok);
        EXPECT_EQ(ErrorLine().rfind(
                      kind.stop == Stop::Error ? "FOUT: [EInOutError] " : "FOUT: [EAbort] ", 0),
                  0u)
            << ErrorLine();
        const bool said = std::count(sink.lines.begin(), sink.lines.end(),
                                     "Het herstel is teruggedraaid: de installatie is weer zoals "
                                     "ze was.") == 1;
        EXPECT_EQ(said, n > 0);
        EXPECT_TRUE(fs::is_empty(dir / "temp"));
      }
      EXPECT_EQ(Differences(ExactTree(target), before), std::vector<std::string>());
    }
}

// A disk that fills up (a file-size limit) or a process killed in the middle of a database:
// the old database stays as it was and no partial file is left beside it.
TEST_F(RestoreTest, DiskFullAndKilledProcess) {
  const std::string big = SampleBytes(6 << 20, 21);
  WriteArchive({{"DRAK.ini", Manifest("PC-TEST")}, {"Database/HypDatabase.mdb", big}});
  const auto before = Snapshot();

  {
    SCOPED_TRACE("disk full");
    auto [status, lines] = RunInChild(*this, globals, context, [](TRecordingSink&) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("FOUT: [EInOutError] ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("HypDatabase.mdb"), std::string::npos);
    EXPECT_EQ(Snapshot(), before);
  }
  {
    SCOPED_TRACE("killed");
    auto [status, lines] = RunInChild(*this, globals, context, [](TRecordingSink& o) {
      o.onProgress = [](const TRecordingSink::Report& r) {
        if (r.done >= 50) kill(getpid(), SIGKILL);
      };
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Decomprimeren van Database/HypDatabase.mdb (6,0 MB)");
    // The killed run could not remove its run folder, nor its lock file (the lock itself went
    // with the process; the next run takes the file and removes it); the target itself is as it
    // was.
    fs::remove_all(dir / "temp");
    fs::create_directories(dir / "temp");
    fs::remove(target + ".~drak-map.lock");
    EXPECT_EQ(Snapshot(), before);
  }
}

// A restore killed between writing its files and putting them in place, with named temporary
// files: what it leaves is recognisable, a backup of the data folder takes none of it along,
// and the next restore removes it.
TEST_F(RestoreTest, KilledBeforePlacingLeavesNothingForLater) {
  std::vector<ZipFixtureEntry> entries = {{"DRAK.ini", Manifest("PC-TEST")},
                                          {"Database/HypDatabase.mdb", SampleBytes(300000, 1)}};
  for (int i = 0; i < 30; ++i)
    entries.push_back(
        {"Uitvoer/Klant/Sub " + std::to_string(i % 3) + "/brief " + std::to_string(i) + ".doc",
         SampleBytes(2000 + 10 * i, 2 + i)});
  WriteArchive(entries);
  auto [status, lines] = RunInChild(*this, globals, context, [](TRecordingSink&) {
    TReplacementFile::SetUseUnnamedFiles(false);
    TReplacementFile::SetBeforePlaceHook([](const std::string& path) {
      if (path.find("/Uitvoer/") != std::string::npos) kill(getpid(), SIGKILL);
    });
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  fs::remove_all(dir / "temp");
  fs::create_directories(dir / "temp");
  const std::vector<std::string> strays = TemporaryFilesBelow(target);
  ASSERT_FALSE(strays.empty());

  BackUp(target, "Na afbreken", "");
  zip::TZipReader reader;
  reader.SetFileName(dir / "backups/Na afbreken.zip");
  for (std::int64_t i = 0; i < reader.Count(); ++i) {
    const std::string name = reader.Entry(i).name;
    EXPECT_FALSE(IsOwnTemporaryName(name.substr(name.rfind('/') + 1))) << name;
  }
  for (const std::string& stray : strays) EXPECT_TRUE(fs::exists(stray)) << stray;

  ASSERT_TRUE(Run()) << ErrorLine();
  EXPECT_EQ(TemporaryFilesBelow(target), std::vector<std::string>());
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    EXPECT_EQ(ReadFile(target + (name.rfind("Uitvoer/", 0) == 0 ? "Rapport/" + name : name)),
              entries[i].bytes);
  }
}

// A backup made by our own run restores into another installation: databases, update file and
// every document of the Uitvoer tree byte for byte, file times within two seconds, and nothing
// else of the source data folder.
TEST_F(RestoreTest, RoundTripWithOurBackup) {
  DataFolderSpec shape = DataFolderSpec::Full();
  shape.licences = {"LIC-1234", "LIC-5678"};
  const std::string source = MakeDataFolder(dir / "Bron/Data", shape);
  // Odd seconds: the archive keeps two-second steps.
  const auto when = std::chrono::system_clock::from_time_t(FixtureTime() + 1);
  for (const auto& e : fs::recursive_directory_iterator(source))
    if (e.is_regular_file()) {
      const timespec times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(when), 0}};
      utimensat(AT_FDCWD, e.path().c_str(), times, 0);
    }
  WriteFile(target + "Rapport/Uitvoer/Eigen.txt", "blijft staan");

  BackUp(source, "Backup Quarn", "LIC-1234, LIC-5678");
  ASSERT_TRUE(fs::exists(ArchivePath()));

  ASSERT_TRUE(Run()) << ErrorLine();
  EXPECT_TRUE(ask.questions.empty());

  std::vector<std::string> restored;
  for (const auto& e : fs::recursive_directory_iterator(source)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), source).string();
    const std::string ext = UpperAscii(e.path().extension().string());
    const bool inDatabase = rel.rfind("Database/", 0) == 0 &&
                            rel.find('/', 9) == std::string::npos &&
                            (ext == ".MDB" || rel == "Database/updates.ini");
    const bool inUitvoer = rel.rfind("Rapport/Uitvoer/", 0) == 0;
    if (!inDatabase && !inUitvoer) {
      if (rel.rfind("Database/", 0) != 0) {
        EXPECT_FALSE(fs::exists(target + rel)) << rel;
      }
      continue;
    }
    SCOPED_TRACE(rel);
    ASSERT_TRUE(fs::exists(target + rel));
    EXPECT_EQ(ReadFile(target + rel), ReadFile(e.path().string()));
    EXPECT_LE(std::chrono::abs(MTimeOf(target + rel) - when), std::chrono::seconds(2));
    restored.push_back(rel);
  }
  EXPECT_GE(restored.size(), 11u);  // 4 databases, updates.ini, 6 documents
  EXPECT_FALSE(fs::exists(target + "Database/Notities.txt"));
  EXPECT_EQ(ReadFile(target + "Rapport/Uitvoer/Eigen.txt"), "blijft staan");
}

// The run folder is unique and private while the run lasts, holds the manifest, and is gone
// afterwards; a "DRAK" folder planted in the temp folder by someone else is not used.
TEST_F(RestoreTest, RunFolderIsPrivateAndRemoved) {
  fs::create_directories(dir / "temp/DRAK");
  WriteFile(dir / "temp/DRAK/DRAK.ini", Manifest("PC-TEST"));  // would skip the question
  WriteArchive({{"DRAK.ini", Manifest("ANDERE-PC")}, {"Database/Info.mdb", "x"}});
  std::vector<std::string> seen;
  ask.onQuestion = [&] {
    for (const auto& e : fs::directory_iterator(dir / "temp")) {
      if (e.path().filename() == "DRAK") continue;
      struct stat st {};
      ASSERT_EQ(stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(ReadFile(e.path().string() + "/DRAK.ini"), Manifest("ANDERE-PC"));
      seen.push_back(e.path().filename().string());
    }
  };
  ASSERT_TRUE(Run());
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(ask.questions.size(), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "temp")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"DRAK"});
}

}  // namespace
}  // namespace drak::test
