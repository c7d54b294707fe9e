// The restore's limits and links: the manifest's size bound measured as peak memory in a child,
// link entries in an archive and links of the user's own in the target. Linux only: the child is
// forked and measured through /proc, and the links are made with symlink() and zip --symlinks.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RestoreSafetyFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::restoresafety;

// A value in kB from /proc/self/status ("VmHWM", "VmRSS").
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Runs the restore in a child process and measures its peak memory there, so nothing the test
// process allocated before counts: the child resets its high-water mark first.
ChildRun RunMeasured(RestoreFixture& t) {
  const std::string report = t.dir / "child.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const long before = StatusKb("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    const bool ok = t.Run();
    std::ofstream out(report);
    out << StatusKb("VmHWM") - before << "\n";
    for (const auto& l : t.sink.lines) out << l << "\n";
    out.close();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  EXPECT_TRUE(WIFEXITED(status));
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(report);
  in >> run.peakGrowthKb;
  in.ignore();
  for (std::string l; std::getline(in, l);) run.lines.push_back(l);
  fs::remove(report);
  return run;
}

// A manifest of megabytes of line breaks fits in a tiny archive. It is refused before it is
// read, whether its header says how large it is or lies about it, and the run stays small; a
// manifest of exactly the limit is still read.
TEST_F(RestoreFixture, ManifestSizeIsBounded) {
  constexpr std::uint64_t kHuge = 16u << 20;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint32_t claimed;  // 0: the true size
    bool restored;
  };
  const Case cases[] = {
      {"honest header", kHuge, 0, false},
      {"header claims 100 bytes", kHuge, 100, false},
      {"header claims 60 KB", kHuge, 60 * 1024, false},
      {"exactly 64 KB", 64 * 1024, 0, true},
  };
  ask.answer = false;  // a manifest that was not read asks the origin question: No
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string manifest = ManifestOf("PC-TEST");
    if (!c.restored) manifest = "\n";
    std::vector<ZipFixtureEntry> entries = {{"DRAK.ini", manifest}};
    if (c.restored) entries[0].bytes.resize(c.size, '\n');
    if (!c.restored) entries[0].repeatTo = c.size;
    entries.push_back({"Database/HypDatabase.mdb", "nieuw"});
    WriteZip(ArchivePath(), entries, Password());
    if (c.claimed) {
      std::string bytes = ReadFile(ArchivePath());
      SetClaimedSize(bytes, "DRAK.ini", c.claimed);
      WriteFile(ArchivePath(), bytes);
    }
    ASSERT_LT(fs::file_size(ArchivePath()), 200u * 1024);
    const auto before = Snapshot();

    const ChildRun run = RunMeasured(*this);

    EXPECT_LT(run.peakGrowthKb, 50 * 1024);
    EXPECT_GE(run.peakGrowthKb, 0);
    EXPECT_EQ(run.ok, c.restored);
    ASSERT_FALSE(run.lines.empty());
    if (c.restored) {
      EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "nieuw");
    } else {
      EXPECT_EQ(run.lines.back().rfind("FOUT: [EZipDataError] Het bestand \"DRAK.ini\"", 0), 0u)
          << run.lines.back();
      EXPECT_EQ(ChangedPaths(before, Snapshot()), "");
    }
  }
}

// An entry stored as a symbolic link, by libzip or by Info-ZIP's zip -y, refuses the archive
// when a route would take it; a link entry that no route takes is ignored.
TEST_F(RestoreFixture, LinkEntries) {
  struct Case {
    const char* name;
    std::function<void(RestoreFixture&)> write;
    bool refused;
  };
  const Case cases[] = {
      {"a database that is a link",
       [](RestoreFixture& t) {
         const ZipFixtureEntry link =
             LinkEntry("Database/HypDatabase.mdb", "/home/iemand/HypDatabase.mdb");
         t.WriteArchive({{"Uitvoer/a.txt", "a"}, link});
       },
       true},
      {"zip -y, a link below Uitvoer",
       [](RestoreFixture& t) {
         const std::string stage = t.dir / "stage";
         WriteStage(stage, {{"DRAK.ini", ManifestOf("PC-TEST")},
                            {"Database/HypDatabase.mdb", "nieuw"},
                            {"Uitvoer/a.txt", "a"}});
         fs::create_symlink("../Database/HypDatabase.mdb", stage + "/Uitvoer/koppeling.mdb");
         ASSERT_EQ(RunCommand("cd " + ShellQuote(stage) + " && zip -q -r -y -e -P " +
                              ShellQuote(t.Password()) + " " + ShellQuote(t.ArchivePath()) +
                              " DRAK.ini Database Uitvoer </dev/null"),
                   0);
       },
       true},
      {"a link that no route takes",
       [](RestoreFixture& t) {
         const ZipFixtureEntry link = LinkEntry("Etc/koppeling", "/etc");
         t.WriteArchive({{"Uitvoer/a.txt", "a"}, link, {"Database/HypDatabase.mdb", "nieuw"}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ArchivePath());
    c.write(*this);
    const auto before = Snapshot();

    const bool ok = Run();

    if (c.refused) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ErrorLine().rfind("FOUT: [EUnsafeEntryError] ", 0), 0u) << ErrorLine();
      EXPECT_EQ(ChangedPaths(before, Snapshot()), "");
    } else {
      ASSERT_TRUE(ok) << ErrorLine();
      EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "nieuw");
      EXPECT_FALSE(fs::exists(target + "Etc/koppeling"));
    }
  }
}

// The user's own links in the target (a folder on another disk, or elsewhere in the data folder)
// are restored through and stay links; a link to nothing, or one that would lead a route into
// the restore points, refuses the run with the target unchanged.
TEST_F(RestoreFixture, UserLinksInTheTarget) {
  struct Case {
    const char* name;
    std::string link;        // below the target, made a link
    std::string linkTarget;  // relative to the scratch folder; what was at `link` moves there
    std::string restored;    // the restored file as the link target holds it
    const char* errorClass;  // nullptr: restored through the link
  };
  const std::string points = std::string("Quarn/Data/") + kRestorePointsFolder;
  const Case cases[] = {
      {"Database on another disk", "Database", "schijf/Database", "HypDatabase.mdb", nullptr},
      {"Rapport on another disk", "Rapport", "schijf/Rapport", "Uitvoer/Klant/brief.pdf", nullptr},
      {"Uitvoer on another disk", "Rapport/Uitvoer", "schijf/Uitvoer", "Klant/brief.pdf", nullptr},
      {"a client folder elsewhere", "Rapport/Uitvoer/Klant", "schijf/Klant", "brief.pdf", nullptr},
      {"Rapport inside the data folder", "Rapport", "Quarn/Data/RapportEcht",
       "Uitvoer/Klant/brief.pdf", nullptr},
      {"Rapport to nothing", "Rapport", "", "", "EInOutError"},
      {"Uitvoer into the restore points", "Rapport/Uitvoer", points, "", "EInOutError"},
  };
  WriteArchive({{"Database/HypDatabase.mdb", "nieuwe database"},
                {"Uitvoer/Klant/brief.pdf", "nieuwe brief"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    target = MakeDataFolder(scratch / "Quarn/Data");
    globals.SetStringItem("TargetFolder", target);
    WriteFile(target + "Rapport/Uitvoer/Klant/brief.pdf", "oude brief");
    if (c.linkTarget.empty()) {
      fs::remove_all(target + c.link);
      fs::create_directory_symlink(scratch / "schijf/weg", target + c.link);
    } else {
      fs::create_directories(fs::path(scratch / c.linkTarget).parent_path());
      fs::rename(target + c.link, scratch / c.linkTarget);
      fs::create_directory_symlink(scratch / c.linkTarget, target + c.link);
    }
    const auto before = TreeOf(scratch.path());

    const bool ok = Run();

    EXPECT_TRUE(fs::is_symlink(target + c.link));
    if (c.errorClass) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ErrorLine().rfind(std::string("FOUT: [") + c.errorClass + "] ", 0), 0u)
          << ErrorLine();
      EXPECT_EQ(ChangedPaths(before, TreeOf(scratch.path())), "");
    } else {
      ASSERT_TRUE(ok) << ErrorLine();
      EXPECT_EQ(ReadFile(target + "Database/HypDatabase.mdb"), "nieuwe database");
      EXPECT_EQ(ReadFile(target + "Rapport/Uitvoer/Klant/brief.pdf"), "nieuwe brief");
      EXPECT_EQ(ReadFile(scratch / c.linkTarget + "/" + c.restored),
                c.link == "Database" ? "nieuwe database" : "nieuwe brief");
    }
  }
}

}  // namespace
}  // namespace drak::test
