// The backup run: log, progress, manifest, the archive as other readers see it, and its faults.
#include "core/BackupRun.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>

#include "ArchiveCheck.h"
#include "ZipFixtures.h"
#include "core/Archive.h"
#include "core/TempNames.h"
#include "core/Tools.h"
#include "support/Fixtures.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace drak;
using namespace drak::test;

namespace {

const char* const kStamp = "15-12-2014 10:19:05  ";

// A data folder, a destination, a temporary folder and the settings the pages would leave.
struct Fixture {
  TempDir dir;
  std::string data;
  std::string target = dir / "doel";
  std::string temp = dir / "tmp";
  std::string program = dir / "bin/DRAK.exe";
  TGlobals globals;
  TRecordingSink sink;
  std::uint32_t ticks = 1000;

  explicit Fixture(const DataFolderSpec& shape = DataFolderSpec::Full()) {
    SetRegional(RegionalSettings{});
    data = MakeDataFolder(dir / "Data", shape);
    fs::create_directories(target);
    fs::create_directories(temp);
    WriteFile(program, "#!/bin/sh\necho DRAK\n");
    fs::permissions(program, fs::perms(0755));
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("TargetFilename", "Backup Quarn");
    globals.SetBooleanItem("TargetFilenameAddDate", true);
    globals.SetStringItem("TargetFilePassword", "geheim");
    globals.SetBooleanItem("CopyDRAK", false);
    globals.SetStringItem("SourceFolder", data);
    globals.SetStringItem("LicentieCode", "LIC-0001, LIC-0002");
    globals.SetStringItem("FilesOmvang", "1,3 MB");
    globals.SetStringItem("FilesAantal", "42");
  }

  RunContext Context() {
    RunContext c;
    c.now = [] { return FromLocal({2014, 12, 15, 10, 19, 5, 42}); };
    c.tick = [this] { return ticks += 7; };
    c.computerName = [] { return std::string("PC-JANSEN"); };
    c.tempFolder = [this] { return temp + "/"; };
    c.programFile = program;
    return c;
  }

  std::string Destination() const { return target + "/Backup Quarn (15-12-14).zip"; }
  std::string Password() const { return "Wendakor#58!geheim"; }

  bool Run() {
    TBackupRun run(sink, Context());
    const bool ok = run.Execute(BackupRequestFrom(globals));
    StoreResult(globals, run.Result());
    return ok;
  }
};

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Stored names of everything a backup of the folder must hold below "Uitvoer/".
std::vector<std::string> UitvoerNames(const std::string& uitvoer) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(uitvoer);
       it != fs::recursive_directory_iterator(); ++it)
    names.push_back("Uitvoer/" + fs::relative(it->path(), uitvoer).generic_string() +
                    (it->is_directory() ? "/" : ""));
  return names;
}

std::string ParentOf(std::string name) {
  if (name.back() == '/') name.pop_back();
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

}  // namespace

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

TEST(BackupRunTest, EntryTableCases) {
  struct Case {
    const char* what;
    DataFolderSpec shape;
    std::function<void(const std::string& data)> change;
    std::vector<std::string> expected;  // sorted
  };
  DataFolderSpec plain;  // no updates.ini, no Uitvoer
  const std::vector<std::string> dbs = {"Database/HypDatabase.mdb",
                                        "Database/HypMaatschappijdb.mdb", "Database/Info.mdb",
                                        "Database/KantoorDatabase.mdb"};
  auto with = [&](std::vector<std::string> extra) {
    extra.push_back("DRAK.ini");
    extra.insert(extra.end(), dbs.begin(), dbs.end());
    std::sort(extra.begin(), extra.end());
    return extra;
  };
  const Case cases[] = {
      {"manifest and databases only", plain, [](const std::string&) {}, with({})},
      {"empty Uitvoer sub-folder as a folder entry alone", plain,
       [](const std::string& d) { fs::create_directories(d + "Rapport/Uitvoer/Leeg"); },
       with({"Uitvoer/Leeg/"})},
      {"folders in other letter case", plain,
       [](const std::string& d) {
         fs::rename(d + "Database", d + "DATABASE");
         fs::rename(d + "Rapport", d + "RAPPORT");
         WriteFile(d + "RAPPORT/UITVOER/Sub/a.pdf", "pdf");
         WriteFile(d + "DATABASE/UPDATES.INI", "[u]");
         WriteFile(d + "DATABASE/Extra.MDB", "x");
       },
       with({"Database/UPDATES.INI", "Database/Extra.MDB", "Uitvoer/Sub/", "Uitvoer/Sub/a.pdf"})},
      {"deep documents in, deep databases out", plain,
       [](const std::string& d) {
         WriteFile(d + "Database/Oud/Archief.mdb", "x");
         WriteFile(d + "Rapport/Uitvoer/a/b/c/d.txt", "d");
         WriteFile(d + "Rapport/Buiten.txt", "b");
       },
       with({"Uitvoer/a/", "Uitvoer/a/b/", "Uitvoer/a/b/c/", "Uitvoer/a/b/c/d.txt"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.shape);
    c.change(f.data);
    ASSERT_TRUE(f.Run()) << f.sink.lines.back();
    auto names = Names(ZipInfoList(f.Destination()));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "DRAK.ini");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(
        f.sink.Count("Comprimeren van " + std::to_string(c.expected.size()) + " bestanden...."),
        1u);
  }
}

TEST(BackupRunTest, DestinationNames) {
  const FileTime now = FromLocal({2014, 12, 15, 10, 19, 5, 42});
  struct Case {
    const char* folder;
    const char* name;
    bool addDate;
    const char* expected;
  };
  const Case cases[] = {
      {"/d/Backups", "Backup Quarn", true, "/d/Backups/Backup Quarn (15-12-14).zip"},
      {"/d/Backups/", "Backup Quarn", false, "/d/Backups/Backup Quarn.zip"},
      {"/d", "x.zip", false, "/d/x.zip.zip"},
      {"/d", "", false, "/d/.zip"},
      {"/d", "", true, "/d/ (15-12-14).zip"},
  };
  for (const auto& c : cases) {
    TGlobals g;
    g.SetStringItem("TargetFolder", c.folder);
    g.SetStringItem("TargetFilename", c.name);
    g.SetBooleanItem("TargetFilenameAddDate", c.addDate);
    EXPECT_EQ(TBackupRun::ComposeDestinationPath(BackupRequestFrom(g), now), c.expected);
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

TEST(BackupRunTest, TwoRunsReplaceTheArchiveAndAFailedRunIsFollowedByAGoodOne) {
  Fixture f;
  ASSERT_TRUE(f.Run());
  WriteFile(f.data + "Rapport/Uitvoer/Nieuw.txt", "nieuw");
  ASSERT_TRUE(f.Run());
  auto names = Names(ZipInfoList(f.Destination()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Uitvoer/Nieuw.txt"), names.end());
  EXPECT_EQ(f.sink.Count("Starten van de backup"), 2u);
  EXPECT_EQ(f.sink.Count("Backup voltooid!"), 2u);
  EXPECT_EQ(FolderListing(f.target).size(), 1u);

  fs::rename(f.data + "Rapport", f.dir / "Rapport.weg");
  EXPECT_FALSE(f.Run());
  EXPECT_EQ(f.sink.lines.back().rfind("FOUT: [EInOutError] ", 0), 0u);
  fs::rename(f.dir / "Rapport.weg", f.data + "Rapport");
  EXPECT_TRUE(f.Run());
  EXPECT_EQ(f.sink.lines.back(), "Backup voltooid!");
  EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
  EXPECT_TRUE(FolderListing(f.temp).empty());
}

TEST(BackupRunTest, CopiesTheProgramBesideTheArchive) {
  Fixture f(DataFolderSpec{});
  f.globals.SetBooleanItem("CopyDRAK", true);
  WriteFile(f.target + "/DRAK.exe", "oude versie");
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(ReadFile(f.target + "/DRAK.exe"), ReadFile(f.program));
  EXPECT_EQ(fs::status(f.target + "/DRAK.exe").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  const auto msgs = f.sink.lines;
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[msgs.size() - 3], "Verplaatsen naar bestemming...");
  EXPECT_EQ(msgs[msgs.size() - 2], "Kopieren van de Backup & Migratie Tool naar de bestemming...");
  EXPECT_EQ(FolderListing(f.target),
            (std::vector<std::string>{"Backup Quarn (15-12-14).zip", "DRAK.exe"}));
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

namespace {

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

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  return fs::exists(folder) ? ReadTree(folder) : std::map<std::string, std::string>{};
}

}  // namespace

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

namespace {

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

}  // namespace

TEST(BackupRunTest, ADestinationNameUpToTheLimitGetsAShortTemporaryName) {
  Fixture f(DataFolderSpec{});
  const std::string base(255 - 4, 'n');  // with ".zip" exactly 255 bytes
  f.globals.SetStringItem("TargetFilename", base);
  f.globals.SetBooleanItem("TargetFilenameAddDate", false);
  ASSERT_TRUE(f.Run()) << f.sink.lines.back();
  EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{base + ".zip"});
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

TEST(BackupRunTest, AFailedCheckAfterWritingKeepsTheEarlierBackup) {
  struct Case {
    const char* what;
    std::function<void(const std::string& archive)> damage;
    std::string errorClass;
    std::string entry;  // named by the FOUT line
  };
  const Case cases[] = {
      {"a byte of an entry's data",
       [](const std::string& archive) {
         std::string bytes = ReadFile(archive);
         const auto [start, length] = EntryDataRange(bytes, "Database/Info.mdb");
         bytes[start + length / 2] ^= 0x20;
         WriteFile(archive, bytes);
       },
       "EZipDataError", "Database/Info.mdb"},
      {"an entry gone from the archive",
       [](const std::string& archive) {
         int code = 0;
         zip_t* za = zip_open(archive.c_str(), 0, &code);
         ASSERT_NE(za, nullptr);
         zip_delete(za, static_cast<zip_uint64_t>(zip_name_locate(za, "Uitvoer/Brief.txt", 0)));
         ASSERT_EQ(zip_close(za), 0);
       },
       "EZipDataError", "Uitvoer/Brief.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(DataFolderSpec{});
    WriteFile(f.data + "Database/Info.mdb", SampleBytes(200000, 4));
    ASSERT_TRUE(f.Run());
    const std::string before = ReadFile(f.Destination());
    WriteFile(f.data + "Rapport/Uitvoer/Brief.txt", "nieuw");
    f.sink.Clear();
    TBackupRun run(f.sink, f.Context());
    bool hooked = false;
    run.SetBeforeCheck([&](const std::string& archive) {
      hooked = true;
      c.damage(archive);
    });
    EXPECT_FALSE(run.Execute(BackupRequestFrom(f.globals)));
    EXPECT_TRUE(hooked);
    const auto msgs = f.sink.lines;
    EXPECT_EQ(f.sink.Count("Controleren van de backup..."), 1u);
    EXPECT_EQ(f.sink.Count("Backup gecontroleerd"), 0u);
    EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
    EXPECT_EQ(msgs.back().rfind("FOUT: [" + c.errorClass + "] ", 0), 0u) << msgs.back();
    EXPECT_NE(msgs.back().find(c.entry), std::string::npos) << msgs.back();
    EXPECT_EQ(ReadFile(f.Destination()), before);
    EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
    EXPECT_TRUE(FolderListing(f.temp).empty());
  }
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
