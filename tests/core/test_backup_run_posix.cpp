// The backup run as Info-ZIP, 7-Zip and the system see it: the archive read back by unzip and
// zipinfo, the password's Windows-1252 bytes, a planted run folder (a link), faults and a full
// disk in forked children with file-size limits, a read-only destination (a tmpfs remounted
// read-only), an unsearchable folder, and leftovers of a killed run (SIGKILL). Linux only: those
// tools are Linux programs run through the shell, and the faults are set up with fork(),
// setrlimit(), mount(), chmod() and kill(); a database is changed by another thread while the
// run reads it, which Windows allows only to programs that share the file for writing.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "BackupRunFixture.h"
#include "FileChanger.h"

using namespace drak;
using namespace drak::test;
using namespace drak::test::backuprun;

// A read-only folder for the destination: a tmpfs remounted read-only when we may mount (root
// cannot be kept out by permissions), else permissions.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& folder) : FFolder(folder) {
    if (::getuid() == 0) FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  bool Usable() const { return FMounted || ::getuid() != 0; }
  void MakeReadOnly() {
    if (FMounted)
      ::mount("tmpfs", FFolder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m");
    else
      fs::permissions(FFolder, fs::perms(0555));
  }
  ~ReadOnlyFolder() {
    if (FMounted)
      ::umount2(FFolder.c_str(), MNT_DETACH);
    else
      fs::permissions(FFolder, fs::perms(0755));
  }

 private:
  std::string FFolder;
  bool FMounted = false;
};

// Runs `body` in a forked child that must _exit with 0 within a minute (a run that hangs is
// killed by the alarm and fails the test), and returns how the child ended.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(BackupRunTest, SuccessfulRunLogsProgressesAndWritesTheArchive) {
  Fixture f;
  // A database below Database/ and other files of the data folder stay out of the backup.
  WriteFile(f.data + "Database/Oud/Archief.mdb", "oud");
  std::string runFolderMode;
  f.sink.onLine = [&](const std::string& line) {
    if (line.find("Voorbereiden...") == std::string::npos) return;
    // The run's folder is the one entry of the temporary folder while the run lasts.
    const std::vector<std::string> entries = FolderListing(f.temp);
    if (entries.size() != 1) return;
    const std::string folder = f.temp + "/" + entries[0];
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      runFolderMode = std::to_string(st.st_mode & 0777);
  };
  ASSERT_TRUE(f.Run());

  const std::string dest = f.Destination();
  EXPECT_EQ(f.globals.GetStringItem("Bestandsnaam"), dest);
  EXPECT_EQ(runFolderMode, std::to_string(0700));
  EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
  EXPECT_TRUE(FolderListing(f.temp).empty());

  // Entries: the manifest, updates.ini, the four databases, then the Uitvoer tree depth first.
  const auto listed = ZipInfoList(dest);
  const auto names = Names(listed);
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(names[0], "DRAK.ini");
  EXPECT_EQ(names[1], "Database/updates.ini");
  std::vector<std::string> dbs(names.begin() + 2, names.begin() + 6);
  std::sort(dbs.begin(), dbs.end());
  EXPECT_EQ(dbs,
            (std::vector<std::string>{"Database/HypDatabase.mdb", "Database/HypMaatschappijdb.mdb",
                                      "Database/Info.mdb", "Database/KantoorDatabase.mdb"}));
  std::vector<std::string> docs(names.begin() + 6, names.end());
  auto wantDocs = UitvoerNames(f.data + "Rapport/Uitvoer");
  {
    auto sortedDocs = docs;
    std::sort(sortedDocs.begin(), sortedDocs.end());
    std::sort(wantDocs.begin(), wantDocs.end());
    EXPECT_EQ(sortedDocs, wantDocs);
  }
  EXPECT_NE(std::find(docs.begin(), docs.end(), "Uitvoer/Leeg/"), docs.end());
  EXPECT_NE(std::find(docs.begin(), docs.end(), "Uitvoer/.verborgen.txt"), docs.end());
  // Depth first: within a folder, its direct entries come before anything deeper below it.
  auto pos = [&](const std::string& n) {
    return std::find(docs.begin(), docs.end(), n) - docs.begin();
  };
  for (const auto& a : docs) {
    for (const auto& b : docs) {
      const std::string pa = ParentOf(a), pb = ParentOf(b);
      if (pb.size() > pa.size() && pb.rfind(pa, 0) == 0) {
        EXPECT_LT(pos(a), pos(b)) << a << " / " << b;
      }
    }
  }

  for (const auto& e : listed) EXPECT_TRUE(e.encrypted) << e.name;
  const auto sevenZipListed = SevenZipList(dest, f.Password());
  ASSERT_FALSE(sevenZipListed.empty());
  for (const auto& e : sevenZipListed) EXPECT_EQ(e.method.rfind("ZipCrypto", 0), 0u);

  // The log, line by line.
  const auto count = static_cast<int>(names.size());
  std::vector<std::string> want = {"Starten van de backup", "Backup bestand: " + dest,
                                   "Voorbereiden...",
                                   "Comprimeren van " + std::to_string(count) + " bestanden...."};
  for (const auto& n : names) {
    std::string size = "0 b";
    if (n.back() != '/') {
      const std::string disk =
          n == "DRAK.ini" ? ""
                          : (n.rfind("Uitvoer/", 0) == 0 ? f.data + "Rapport/" + n : f.data + n);
      if (!disk.empty())
        size = SizeToText(static_cast<std::int64_t>(fs::file_size(disk)));
      else
        size = SizeToText(static_cast<std::int64_t>(
            UnzipExtract(dest, f.Password(), f.dir / "m").at("DRAK.ini").size()));
    }
    want.push_back(" Comprimeren van " + n + " (" + size + ")");
  }
  want.push_back("Controleren van de backup...");
  want.push_back("Backup gecontroleerd: " + std::to_string(count) + " bestanden in orde");
  want.push_back("Verplaatsen naar bestemming...");
  want.push_back("Backup voltooid!");
  EXPECT_EQ(f.sink.lines, want);
  for (const auto& l : f.sink.stamped) EXPECT_EQ(l.rfind(kStamp, 0), 0u) << l;
  EXPECT_GT(f.sink.pumps, 0);

  // Progress: writing fills 0 .. count x 100; the check goes on from there without falling
  // back, and the total is reached once, at the end, so the bar is shown once.
  ASSERT_FALSE(f.sink.progress.empty());
  const double total = f.sink.progress.front().total;
  const double written = count * 100.0;
  EXPECT_GT(total, written);
  for (const auto& r : f.sink.progress) EXPECT_EQ(r.total, total);
  const std::vector<double> positions = f.sink.Positions();
  EXPECT_EQ(positions.front(), 0);
  const auto full = std::find(positions.begin(), positions.end(), total);
  ASSERT_NE(full, positions.end());
  for (auto it = full; it != positions.end(); ++it) EXPECT_EQ(*it, total);
  const auto endOfWriting = std::find(positions.begin(), positions.end(), written);
  ASSERT_NE(endOfWriting, positions.end());
  for (auto it = positions.begin(); it != endOfWriting; ++it) EXPECT_LE(*it, written);
  for (auto it = endOfWriting; it + 1 != positions.end(); ++it) EXPECT_LE(*it, *(it + 1));

  // Content, read by Info-ZIP and 7-Zip.
  const auto unzipped = UnzipExtract(dest, f.Password(), f.dir / "uz");
  EXPECT_EQ(SevenZipExtract(dest, f.Password(), f.dir / "7z"), unzipped);
  for (const auto& n : names) {
    if (n.back() == '/' || n == "DRAK.ini") continue;
    const std::string disk = n.rfind("Uitvoer/", 0) == 0 ? f.data + "Rapport/" + n : f.data + n;
    EXPECT_EQ(unzipped.at(n), ReadFile(disk)) << n;
  }
  EXPECT_EQ(unzipped.at("DRAK.ini"),
            "[Main]\r\nComputerNaam=PC-JANSEN\r\nAangemaakt=15-12-2014 10:19:05.042\r\n"
            "Bestandsnaam=" +
                dest +
                "\r\nLicentiecode=LIC-0001, LIC-0002\r\n[Files]\r\n"
                "BronMap=" +
                f.data + "\r\nOmvang=1,3 MB\r\nAantal=42\r\n");
  // Entry times are the files' own.
  for (const auto& e : listed) {
    if (e.name == "DRAK.ini") continue;
    std::string disk =
        e.name.rfind("Uitvoer/", 0) == 0 ? f.data + "Rapport/" + e.name : f.data + e.name;
    if (disk.back() == '/') disk.pop_back();
    EXPECT_LE(std::llabs(static_cast<long long>(LocalStampToTime(e.time) - FileMTime(disk))), 2)
        << e.name;
  }
}

TEST(BackupRunTest, ArchivePasswordIsThePrefixAndTheTypedPasswordInWindows1252) {
  struct Case {
    const char* typed;
    std::string right;
    std::string wrong;
  };
  const Case cases[] = {
      {"", "Wendakor#58!", "Wendakor#58!x"},
      {"geheim\xE2\x82\xAC", "Wendakor#58!geheim\x80", "Wendakor#58!geheim\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Fixture f(DataFolderSpec{});
    f.globals.SetStringItem("TargetFilePassword", c.typed);
    ASSERT_TRUE(f.Run());
    const std::string q = ShellQuote(f.Destination());
    EXPECT_EQ(RunCommand("unzip -qq -t -P " + ShellQuote(c.right) + " " + q + " >/dev/null 2>&1"),
              0);
    EXPECT_NE(RunCommand("unzip -qq -t -P " + ShellQuote(c.wrong) + " " + q + " >/dev/null 2>&1"),
              0);
  }
}

TEST(BackupRunTest, PlantedRunFolderIsNotUsed) {
  Fixture f(DataFolderSpec{});
  // Another account could have made the old fixed run folder, with a manifest of its own.
  WriteFile(f.dir / "elders/DRAK.ini", "[Main]\r\nComputerNaam=ANDER\r\n");
  fs::create_directory_symlink(f.dir / "elders", f.temp + "/DRAK");
  ASSERT_TRUE(f.Run());
  const auto manifest = UnzipExtract(f.Destination(), f.Password(), f.dir / "uz").at("DRAK.ini");
  EXPECT_NE(manifest.find("ComputerNaam=PC-JANSEN"), std::string::npos);
  EXPECT_EQ(manifest.find("ANDER"), std::string::npos);
  EXPECT_EQ(ReadFile(f.dir / "elders/DRAK.ini"), "[Main]\r\nComputerNaam=ANDER\r\n");
}

TEST(BackupRunTest, FaultsEndWithOneErrorLineAndKeepTheEarlierBackup) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> breakIt;  // after a good first run
    std::string messagePart;                // of the FOUT line, "$data" / "$target" replaced
  };
  const Case cases[] = {
      {"destination folder missing",
       [](Fixture& f) { f.globals.SetStringItem("TargetFolder", f.dir / "bestaat-niet"); },
       "bestaat-niet"},
      {"source folder removed", [](Fixture& f) { fs::remove_all(f.data); }, "$data"},
      {"data folder without Rapport", [](Fixture& f) { fs::remove_all(f.data + "Rapport"); },
       "Rapport"},
      {"unreadable database",
       [](Fixture& f) {
         fs::remove(f.data + "Database/Info.mdb");
         fs::create_symlink("/proc/self/mem", f.data + "Database/Info.mdb");
       },
       "Database/Info.mdb"},
      {"archive cannot replace what is at the destination",
       [](Fixture& f) {
         fs::rename(f.Destination(), f.dir / "oud.zip");
         fs::create_directories(f.Destination() + "/inhoud");
       },
       "Backup Quarn (15-12-14).zip"},
      {"program file cannot be copied",
       [](Fixture& f) {
         f.globals.SetBooleanItem("CopyDRAK", true);
         fs::remove(f.program);
       },
       "DRAK.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.Run());
    c.breakIt(f);
    const auto before = Snapshot(f.target);
    f.sink.Clear();
    EXPECT_FALSE(f.Run());
    const auto msgs = f.sink.lines;
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
    EXPECT_EQ(f.sink.Count("Backup voltooid!"), 0u);
    EXPECT_EQ(msgs.back().rfind("FOUT: [EInOutError] ", 0), 0u) << msgs.back();
    std::string part = c.messagePart;
    if (part == "$data") part = f.data;
    EXPECT_NE(msgs.back().find(part), std::string::npos) << msgs.back();
    EXPECT_TRUE(FolderListing(f.temp).empty());
    if (std::string(c.what) == "program file cannot be copied") {
      // The new archive is in place and complete; no copy and no temporary file beside it.
      EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
      EXPECT_EQ(RunCommand("unzip -qq -t -P " + ShellQuote(f.Password()) + " " +
                           ShellQuote(f.Destination()) + " >/dev/null"),
                0);
    } else {
      EXPECT_EQ(Snapshot(f.target), before);
    }
  }
}

TEST(BackupRunTest, ReadOnlyDestinationKeepsTheEarlierBackup) {
  Fixture f;
  ReadOnlyFolder ro(f.target);
  if (!ro.Usable()) GTEST_SKIP() << "no way to make a read-only folder here";
  ASSERT_TRUE(f.Run());
  const auto before = Snapshot(f.target);
  ro.MakeReadOnly();
  f.sink.Clear();
  EXPECT_FALSE(f.Run());
  EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
  EXPECT_EQ(f.sink.lines.back().rfind("FOUT: [", 0), 0u);
  EXPECT_EQ(Snapshot(f.target), before);
  EXPECT_TRUE(FolderListing(f.temp).empty());
}

TEST(BackupRunTest, DiskFullKeepsTheEarlierBackup) {
  struct Case {
    const char* what;
    rlim_t limit;         // largest file the child may write
    const char* message;  // part of its FOUT line
  };
  const Case cases[] = {
      {"during the save", 200000, "FOUT: [EZipError] "},
      {"while writing the manifest", 10, "DRAK.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.Run());
    const auto before = Snapshot(f.target);
    std::mt19937 rng(5);
    std::string noise(400000, '\0');
    for (auto& ch : noise) ch = static_cast<char>(rng());
    WriteFile(f.data + "Rapport/Uitvoer/scan.jpg", noise);

    // The child runs with a file-size limit; SIGXFSZ ignored, a write beyond it fails with
    // EFBIG as on a full disk.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      f.sink.Clear();
      const bool ok = f.Run();
      const auto msgs = f.sink.lines;
      int code = 0;
      if (ok)
        code = 1;
      else if (f.sink.Count("FOUT: ") != 1 || msgs.back().rfind("FOUT: [", 0) != 0)
        code = 2;
      else if (msgs.back().find(c.message) == std::string::npos)
        code = 3;
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the run succeeded, 2: not one FOUT line at the end, 3: the wrong message";
    EXPECT_EQ(Snapshot(f.target), before);
    EXPECT_TRUE(FolderListing(f.temp).empty());
  }
}

// Root is not kept out by permission bits: as root the child gives up its rights (uid 65534)
// once the folders are prepared, so the destination folder's missing search bit holds for it.
TEST(BackupRunTest, ADestinationFolderThatCannotBeSearchedEndsWithOneErrorLine) {
  Fixture f(DataFolderSpec{});
  fs::permissions(f.dir.path(), fs::perms(0755));
  fs::permissions(f.temp, fs::perms(0777));
  fs::permissions(f.target, fs::perms(0666));
  const int status = InChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    const bool ok = f.Run();
    const auto msgs = f.sink.lines;
    if (ok) return 1;
    if (f.sink.Count("FOUT: ") != 1 || msgs.back().rfind("FOUT: [EInOutError] ", 0) != 0) return 2;
    if (msgs.back().find(f.target) == std::string::npos) return 3;
    return 0;
  });
  fs::permissions(f.target, fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status)) << "the run hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the run succeeded, 2: not one FOUT line at the end, 3: the folder is not named, "
         "10: could not drop to uid 65534";
  EXPECT_TRUE(FolderListing(f.target).empty());
}

TEST(BackupRunTest, LeftoversOfAKilledBackupAreRemovedAndForeignFilesKept) {
  Fixture f;
  ASSERT_TRUE(f.Run());
  const std::string before = ReadFile(f.Destination());
  std::mt19937 rng(9);
  std::string noise(3 << 20, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  WriteFile(f.data + "Rapport/Uitvoer/scan.jpg", noise);

  // The child is killed as soon as the archive file shows up beside its destination.
  const int status = InChild([&] {
    f.sink.onProgress = [&](const TRecordingSink::Report&) {
      for (const auto& name : FolderListing(f.target))
        if (name.rfind(".~drak-", 0) == 0) ::raise(SIGKILL);
    };
    f.Run();
    return 3;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
  std::vector<std::string> left;
  for (const auto& name : FolderListing(f.target))
    if (name.rfind(".~drak-", 0) == 0) left.push_back(name);
  ASSERT_FALSE(left.empty());
  std::vector<std::string> runFolders;
  for (const auto& name : FolderListing(f.temp))
    if (IsOwnRunFolderName(name)) runFolders.push_back(name);
  ASSERT_EQ(runFolders.size(), 1u);

  // What is not ours, or belongs to a process that is still running, stays.
  const std::string live = NewTemporaryName();
  const std::vector<std::string> foreignFiles = {".Backup Quarn (15-12-14).zip.01234567.tmp", live,
                                                 live + ".AbC123", "~drak-1-rapport.tmp"};
  for (const auto& name : foreignFiles) WriteFile(f.target + "/" + name, "niet van de backup");
  const std::vector<std::string> foreignFolders = {"DRAK-abcdef", RunFolderTemplate()};
  for (const auto& name : foreignFolders) WriteFile(f.temp + "/" + name + "/x", "x");

  EXPECT_EQ(RemoveStaleRunFolders(f.temp), 1);
  ASSERT_TRUE(f.Run()) << f.sink.lines.back();
  auto want = foreignFiles;
  want.push_back("Backup Quarn (15-12-14).zip");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FolderListing(f.target), want);
  auto wantFolders = foreignFolders;
  std::sort(wantFolders.begin(), wantFolders.end());
  EXPECT_EQ(FolderListing(f.temp), wantFolders);
  EXPECT_NE(ReadFile(f.Destination()), before);
}

TEST(BackupRunTest, ADatabaseChangedDuringTheBackupIsReadAgainOrEndsTheRun) {
  // Changed once while it is read: the archive holds the database as it is afterwards, whole.
  // Changing all the time: one FOUT line names it, and the earlier backup stays.
  const std::string original = SampleBytes(6 << 20, 5);
  std::string changed = original;
  for (std::size_t at = 0; at < changed.size(); at += 4096) changed[at] ^= 0x5A;
  for (bool keepsChanging : {false, true}) {
    SCOPED_TRACE(keepsChanging ? "keeps changing" : "changed once");
    Fixture f;
    const std::string database = f.data + "Database/HypDatabase.mdb";
    WriteFile(database, original);
    ASSERT_TRUE(f.Run());
    const std::string earlier = ReadFile(f.Destination());
    f.sink.Clear();

    // Timed by the run's own progress: once the database's first blocks are in the archive.
    bool inDatabase = false, done = false;
    double at = 0;
    std::optional<TFileChanger> changer;
    f.sink.onLine = [&](const std::string& line) {
      inDatabase = line.find("HypDatabase.mdb") != std::string::npos;
    };
    f.sink.onProgress = [&](const TRecordingSink::Report& r) {
      if (!inDatabase || done) return;
      if (at == 0) at = r.done;
      if (r.done <= at) return;
      done = true;
      if (keepsChanging)
        changer.emplace(database);
      else
        ChangeVisibly(database, [&] { WriteFile(database, changed); });
    };
    const bool ok = f.Run();
    changer.reset();
    EXPECT_TRUE(done);
    if (!keepsChanging) {
      EXPECT_TRUE(ok) << f.sink.lines.back();
      EXPECT_TRUE(UnzipExtract(f.Destination(), f.Password(),
                               f.dir / "uit")["Database/HypDatabase.mdb"] == changed);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
    EXPECT_EQ(f.sink.lines.back(), "FOUT: [EInOutError] Het bestand " + database +
                                       " is tijdens de backup gewijzigd; sluit Quarn af en "
                                       "probeer het opnieuw");
    EXPECT_TRUE(ReadFile(f.Destination()) == earlier);
    EXPECT_TRUE(FolderListing(f.temp).empty());
    EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
  }
}

TEST(BackupRunTest, NamesThatWindowsWouldTakeForOneAreBothStoredWithAWarning) {
  Fixture f;
  const std::string uitvoer = f.data + "Rapport/Uitvoer/";
  WriteFile(uitvoer + "Advies.txt", "groot");
  WriteFile(uitvoer + "advies.txt", "klein");
  WriteFile(uitvoer + "advies.doc", "ander");  // another name: no warning
  WriteFile(uitvoer + "Klant/caf\xC3\xA9.txt", "utf-8");
  WriteFile(uitvoer + "Klant/caf\xE9.txt", "windows-1252");
  WriteFile(uitvoer + "Klant/\xC3\x89\xC3\xA9n.txt", "Een");
  WriteFile(uitvoer + "Klant/\xC3\xA9\xC3\xA9n.txt", "een");
  fs::create_directories(uitvoer + "KLANT");
  ASSERT_TRUE(f.Run()) << f.sink.lines.back();

  std::vector<std::string> warnings;
  for (const auto& line : f.sink.lines)
    if (line.rfind("Waarschuwing: ", 0) == 0) warnings.push_back(line);
  const std::string tail = "; beide worden opgeslagen, maar voor Windows is het dezelfde naam";
  std::vector<std::string> expected = {
      "Waarschuwing: de namen Uitvoer/Advies.txt en Uitvoer/advies.txt verschillen alleen in "
      "hoofdletters" +
          tail,
      "Waarschuwing: de namen Uitvoer/Klant/ en Uitvoer/KLANT/ verschillen alleen in "
      "hoofdletters" +
          tail,
      "Waarschuwing: de naam Uitvoer/Klant/caf\xC3\xA9.txt komt twee keer voor, in UTF-8 en in "
      "Windows-1252" +
          tail,
      "Waarschuwing: de namen Uitvoer/Klant/\xC3\x89\xC3\xA9n.txt en Uitvoer/Klant/"
      "\xC3\xA9\xC3\xA9n.txt verschillen alleen in hoofdletters" +
          tail,
  };
  // The two names of a pair come in the order the file system lists them.
  const auto normal = [](std::string w) {
    const std::string lead = "Waarschuwing: de namen ", mid = " en ", end = " verschillen";
    if (w.rfind(lead, 0) != 0) return w;
    const auto m = w.find(mid), e = w.find(end);
    std::string a = w.substr(lead.size(), m - lead.size()),
                b = w.substr(m + mid.size(), e - m - mid.size());
    if (b < a) std::swap(a, b);
    return lead + a + mid + b + w.substr(e);
  };
  for (auto* list : {&warnings, &expected}) {
    for (auto& w : *list) w = normal(w);
    std::sort(list->begin(), list->end());
  }
  EXPECT_EQ(warnings, expected);
  // Before the compression starts, after the listing.
  const auto at = [&](const std::string& prefix) {
    return std::find_if(f.sink.lines.begin(), f.sink.lines.end(),
                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
           f.sink.lines.begin();
  };
  EXPECT_LT(at("Voorbereiden..."), at("Waarschuwing: "));
  EXPECT_LT(at("Waarschuwing: "), at("Comprimeren van "));

  // Both of each pair are in the archive.
  const auto names = ZipInfoList(f.Destination());
  std::multiset<std::string> stored;
  for (const auto& e : names) stored.insert(e.name);
  EXPECT_EQ(stored.count("Uitvoer/Advies.txt"), 1u);
  EXPECT_EQ(stored.count("Uitvoer/advies.txt"), 1u);
  EXPECT_EQ(stored.count("Uitvoer/Klant/caf\xC3\xA9.txt"), 2u);
  EXPECT_EQ(stored.count("Uitvoer/KLANT/"), 1u);
}
