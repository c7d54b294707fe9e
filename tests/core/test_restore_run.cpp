// TRestoreRun: origin question, routing, hostile names and faults, with real archives and folders.
#include "core/RestoreRun.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/BackupRun.h"
#include "core/Password.h"
#include "core/ReplacementFile.h"
#include "core/TempNames.h"
#include "core/zip/ZipReader.h"
#include "core/ZipFixtures.h"
#include "support/Fixtures.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

namespace fs = std::filesystem;

const char* const kQuestion =
    "Deze backup komt oorspronkelijk niet van deze computer!\r\n\r\n"
    "Doorgaan met herstellen van de gegevens?";
const char* const kUserPassword = "geheim";

std::string Manifest(const std::string& computer) {
  return "[Main]\r\nComputerNaam=" + computer + "\r\nAangemaakt=15-12-2014 10:19:05.042\r\n";
}

// A temporary folder with a target data folder, a folder for the backups and a private temp
// folder for the run; "outside" is everything of the temporary folder but the target.
class RestoreTest : public ::testing::Test {
 public:
  RestoreTest() {
    target = MakeDataFolder(dir / "Quarn/Data");
    fs::create_directories(dir / "backups");
    fs::create_directories(dir / "temp");
    context.computerName = [] { return std::string("PC-TEST"); };
    context.tempFolder = [this] { return dir / "temp/"; };
    static std::uint32_t tick = 1000;
    context.tick = [] { return tick += 30; };
    globals.SetIntegerItem("Functie", 2);
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("RestoreOrigin", dir / "backups");
    globals.SetStringItem("RestoreOriginFile", "Backup Quarn.zip");
    globals.SetStringItem("RestoreFilePassword", kUserPassword);
  }

  std::string ArchivePath() { return dir / "backups/Backup Quarn.zip"; }
  std::string Password() { return MakeArchivePassword(context.passwordPrefix, kUserPassword); }

  void WriteArchive(const std::vector<ZipFixtureEntry>& entries) {
    WriteZip(ArchivePath(), entries, Password());
  }

  bool Run() {
    TRestoreRun run(sink, context);
    const bool ok = run.Execute(RestoreRequestFrom(globals), std::ref(ask));
    StoreResult(globals, run.Result());
    return ok;
  }

  std::string ErrorLine() { return OnlyErrorLine(sink.lines); }

  // The log's lines for the entries, in the order they came.
  std::vector<std::string> EntryLines() const {
    std::vector<std::string> lines;
    for (const auto& l : sink.lines)
      if (l.rfind(" Decomprimeren van ", 0) == 0) lines.push_back(l);
    return lines;
  }

  // Backs up the data folder `source` with our backup run into backups/<name>.zip.
  void BackUp(const std::string& source, const std::string& name, const std::string& licences) {
    TGlobals g;
    g.SetIntegerItem("Functie", 1);
    g.SetStringItem("SourceFolder", source);
    g.SetStringItem("LicentieCode", licences);
    g.SetStringItem("FilesOmvang", "1,0 MB");
    g.SetStringItem("FilesAantal", "20");
    g.SetStringItem("TargetFolder", dir / "backups/");
    g.SetStringItem("TargetFilename", name);
    g.SetStringItem("TargetFilePassword", kUserPassword);
    g.SetBooleanItem("TargetFilenameAddDate", false);
    g.SetBooleanItem("CopyDRAK", false);
    TRecordingSink backupSink;
    TBackupRun backup(backupSink, context);
    ASSERT_TRUE(backup.Execute(BackupRequestFrom(g))) << backupSink.lines.back();
  }

  // The whole temporary folder but the run's temp folder, which must be empty after a run.
  std::map<std::string, std::string> Snapshot() {
    EXPECT_TRUE(fs::is_empty(dir / "temp")) << "run folder left behind";
    auto tree = TreeOf(dir.path());
    tree.erase("temp/");
    return tree;
  }

  TempDir dir;
  std::string target;
  TGlobals globals;
  TRecordingSink sink;
  TFixedAnswer ask;  // the origin question's answer
  RunContext context;
};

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

// The origin question: asked for a restore (code 2) when the manifest's computer name differs
// exactly (letter case counts) or is missing, never for a migrate (code 3). No aborts with
// nothing in the target changed.
TEST_F(RestoreTest, OriginQuestion) {
  struct Case {
    const char* name;
    int functie;
    std::optional<std::string> manifest;  // nullopt: the archive has no DRAK.ini
    bool answer;
    bool asked;
    bool restored;
  };
  const Case cases[] = {
      {"same computer", 2, Manifest("PC-TEST"), false, false, true},
      {"other computer, yes", 2, Manifest("ANDERE-PC"), true, true, true},
      {"other computer, no", 2, Manifest("ANDERE-PC"), false, true, false},
      {"letter case differs, no", 2, Manifest("pc-test"), false, true, false},
      {"no manifest, yes", 2, std::nullopt, true, true, true},
      {"no manifest, no", 2, std::nullopt, false, true, false},
      {"migrate, other computer", 3, Manifest("ANDERE-PC"), false, false, true},
      {"migrate, no manifest", 3, std::nullopt, false, false, true},
      {"odd lines, name found", 2,
       "\xEF\xBB\xBFgarbage without equals\r\n;comment\r\n[Main]\r\n  ComputerNaam =  PC-TEST  "
       "\r\n",
       false, false, true},
      {"odd lines, name in another section", 2,
       "[Files]\r\nComputerNaam=PC-TEST\r\n[Main\r\nComputerNaam=PC-TEST\r\n", true, true, true},
      {"binary manifest", 2, std::string("\0\x01\xFF[Main]\0=\n\n\n", 13), true, true, true},
  };
  const std::string newDb = SampleBytes(5000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string t = MakeDataFolder(scratch / "Data");
    globals.SetStringItem("TargetFolder", t);
    globals.SetIntegerItem("Functie", c.functie);
    std::vector<ZipFixtureEntry> entries;
    if (c.manifest) entries.push_back({"DRAK.ini", *c.manifest});
    entries.push_back({"Database/HypDatabase.mdb", newDb});
    WriteArchive(entries);
    const auto before = TreeOf(t);
    sink.Clear();
    ask = TFixedAnswer();
    ask.answer = c.answer;

    const bool ok = Run();

    EXPECT_EQ(ask.questions.size(), c.asked ? 1u : 0u);
    if (c.asked && !ask.questions.empty()) {
      EXPECT_EQ(ask.questions[0], kQuestion);
    }
    EXPECT_EQ(ok, c.restored);
    if (c.restored) {
      EXPECT_EQ(ReadFile(t + "Database/HypDatabase.mdb"), newDb);
    } else {
      EXPECT_EQ(ErrorLine(), "FOUT: [EAbort] Operation aborted");
      EXPECT_EQ(TreeOf(t), before);
    }
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
  }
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

// The routing of entries: databases and .ini files flattened into Database, the Uitvoer tree
// into Rapport with its folders, everything else ignored; names found ignoring letter case on
// disk so no twin appears; the later of two entries for one file wins; other files stay.
TEST_F(RestoreTest, RoutesEntries) {
  fs::rename(target + "Rapport", target + "RAPPORT");
  fs::create_directories(target + "RAPPORT/uitvoer/Klant");
  WriteFile(target + "RAPPORT/uitvoer/Klant/oud.pdf", "oud document");
  WriteFile(target + "RAPPORT/uitvoer/Klant/Brief.DOC", "oude brief");
  const std::string kantoorBefore = ReadFile(target + "Database/KantoorDatabase.mdb");
  const auto t = FixtureTime();
  WriteArchive({
      {"DRAK.ini", Manifest("PC-TEST")},
      {"Database/", ""},
      {"DATABASE/HYPDATABASE.MDB", "hyp nieuw", t},
      {"Database/Oud/Archief/Info.mdb", "info uit submap"},
      {"Database/Info.mdb", "info later"},
      {"database/updates.INI", "updates"},
      {"Database/Notities.txt", "genegeerd"},
      {"Database/sub/", ""},
      {"Rapport/Sjabloon.rtf", "genegeerd"},
      {"Etc/Quarn.ini", "genegeerd"},
      {"los.mdb", "genegeerd"},
      {"Uitvoer/", ""},
      {"Uitvoer/Leeg/", ""},
      {"UITVOER/KLANT/brief.doc", "nieuwe brief"},
      {"Uitvoer/Nieuw/Diep/x.pdf", "diep"},
      {"Uitvoer\\", ""},
      {"Uitvoer\\Backslash\\", ""},
      {"Uitvoer\\Backslash\\y.txt", "windows-scheiding"},
      {"uitvoer/NIEUW/diep/X.PDF", "diep later"},
  });
  auto before = TreeOf(target);

  ASSERT_TRUE(Run()) << ErrorLine();

  auto expected = before;
  expected["Database/HypDatabase.mdb"] = "hyp nieuw";
  expected["Database/Info.mdb"] = "info later";
  expected["Database/updates.INI"] = "updates";
  expected["RAPPORT/uitvoer/Klant/Brief.DOC"] = "nieuwe brief";
  expected["RAPPORT/uitvoer/Nieuw/"] = "";
  expected["RAPPORT/uitvoer/Nieuw/Diep/"] = "";
  expected["RAPPORT/uitvoer/Nieuw/Diep/x.pdf"] = "diep later";
  expected["RAPPORT/uitvoer/Backslash/"] = "";
  expected["RAPPORT/uitvoer/Backslash/y.txt"] = "windows-scheiding";
  EXPECT_EQ(TreeOf(target), expected);
  EXPECT_EQ(ReadFile(target + "Database/KantoorDatabase.mdb"), kantoorBefore);
  EXPECT_EQ(std::chrono::abs(MTimeOf(target + "Database/HypDatabase.mdb") -
                             std::chrono::system_clock::from_time_t(t)),
            std::chrono::seconds(0));
  ASSERT_FALSE(sink.progress.empty());
  EXPECT_EQ(sink.progress.back().total, 1900);
  EXPECT_EQ(sink.progress.back().done, 1900);
}

// The names whose content differs between two trees (large trees print badly whole).
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

// Many entries of very different sizes, extracted at the same time: every file ends with the
// content of the last entry for it in archive order (a large early entry loses to a small later
// one), the log shows one line per entry in archive order, and the progress only rises.
TEST_F(RestoreTest, ManyEntriesKeepArchiveOrder) {
  std::vector<ZipFixtureEntry> entries = {{"DRAK.ini", Manifest("PC-TEST")},
                                          {"Database/Info.mdb", SampleBytes(5 << 20, 40)},
                                          {"Database/Oud/Info.mdb", "klein en later"}};
  std::map<std::string, std::string> expected = TreeOf(target);
  expected["Database/Info.mdb"] = "klein en later";
  expected["Rapport/Uitvoer/"] = "";
  for (int i = 0; i < 240; ++i) {
    const std::string folder = "Klant " + std::to_string(i % 12);
    const std::string name = folder + "/doc " + std::to_string(i) + ".txt";
    const std::size_t size = i % 40 == 7 ? (3 << 20) : 50 + 97 * static_cast<std::size_t>(i);
    entries.push_back({"Uitvoer/" + name, SampleBytes(size, 100 + i), 0, i % 3 == 0});
    expected["Rapport/Uitvoer/" + folder + "/"] = "";
    expected["Rapport/Uitvoer/" + name] = entries.back().bytes;
  }
  entries.push_back({"uitvoer/KLANT 7/Doc 7.TXT", "de laatste"});
  expected["Rapport/Uitvoer/Klant 7/doc 7.txt"] = "de laatste";
  WriteArchive(entries);

  ASSERT_TRUE(Run()) << ErrorLine();

  // Nothing else, no temporary file either.
  EXPECT_EQ(Differences(TreeOf(target), expected), std::vector<std::string>());
  std::vector<std::string> lines;
  for (std::size_t i = 1; i < entries.size(); ++i)
    lines.push_back(" Decomprimeren van " + entries[i].name + " (" +
                    SizeToText(static_cast<std::int64_t>(entries[i].bytes.size())) + ")");
  EXPECT_EQ(EntryLines(), lines);
  EXPECT_EQ(sink.lines.front(), "Starten gegevensherstel...");
  EXPECT_EQ(sink.lines.back(), "Herstel voltooid!");
  const std::vector<double> positions = sink.Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), 100.0 * static_cast<double>(entries.size()));
}

// A damaged entry among many: the entries before it are restored, the ones after it are not,
// the run ends with one error line right after the damaged entry's line, and no temporary file
// is left, with either kind of temporary file.
TEST_F(RestoreTest, DamagedEntryAmongMany) {
  constexpr int kEntries = 60, kDamaged = 31;
  std::vector<ZipFixtureEntry> entries = {{"DRAK.ini", Manifest("PC-TEST")}};
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "Uitvoer/map " + std::to_string(i % 5) + "/x " + std::to_string(i);
    entries.push_back({name, SampleBytes(i == 20 ? (4 << 20) : 6000 + 50 * i, i)});
    WriteFile(target + "Rapport/" + name, "oud " + std::to_string(i));
  }
  WriteArchive(entries);
  std::string bytes = ReadFile(ArchivePath());
  const auto [offset, size] = EntryDataRange(bytes, entries[1 + kDamaged].name);
  bytes[offset + size / 2] = static_cast<char>(bytes[offset + size / 2] ^ 0x55);
  WriteFile(ArchivePath(), bytes);

  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    for (int i = 0; i < kEntries; ++i)
      WriteFile(target + "Rapport/" + entries[1 + i].name, "oud " + std::to_string(i));
    auto expected = TreeOf(target);
    for (int i = 0; i < kDamaged; ++i)
      expected["Rapport/" + entries[1 + i].name] = entries[1 + i].bytes;
    sink.Clear();
    TReplacementFile::SetUseUnnamedFiles(unnamed);
    const bool ok = Run();
    TReplacementFile::SetUseUnnamedFiles(true);

    EXPECT_FALSE(ok);
    EXPECT_EQ(Differences(TreeOf(target), expected), std::vector<std::string>());
    EXPECT_EQ(ErrorLine().rfind("FOUT: [EZipDataError] ", 0), 0u) << ErrorLine();
    const std::vector<std::string> lines = EntryLines();
    ASSERT_EQ(lines.size(), kDamaged + 1u);
    EXPECT_EQ(lines.back().rfind(" Decomprimeren van " + entries[1 + kDamaged].name + " (", 0), 0u);
  }
}

// Names that would land outside the target (or could not be created safely) make the run refuse
// the whole archive before anything is written; names that no route takes are ignored.
TEST_F(RestoreTest, HostileNames) {
  struct Case {
    const char* name;
    std::string entry;
    bool refused;  // false: ignored, the rest is restored
  };
  const Case cases[] = {
      {"dot-dot below Uitvoer", "Uitvoer/../../../buiten.txt", true},
      {"backslash dot-dot", "Uitvoer\\..\\..\\..\\buiten.txt", true},
      {"mixed separators", "Uitvoer/sub\\../../..\\buiten.txt", true},
      {"dot-dot below Database", "Database/../../buiten.mdb", true},
      {"drive letter below Uitvoer", "Uitvoer/C:/buiten.txt", true},
      {"control character", "Uitvoer/a\x01.txt", true},
      {"empty part", "Uitvoer//a.txt", true},
      {"dot part", "Uitvoer/./a.txt", true},
      {"dot-dot at the root", "../buiten.txt", false},
      {"absolute name", "/tmp/buiten.txt", false},
      {"drive letter at the root", "C:/buiten.txt", false},
      {"backslash absolute", "\\Uitvoer\\a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteArchive({{"DRAK.ini", Manifest("PC-TEST")},
                  {"Database/HypDatabase.mdb", "nieuw"},
                  {c.entry, "kwaadaardig"},
                  {"Uitvoer/goed.txt", "goed"}});
    const auto before = Snapshot();
    sink.Clear();

    const bool ok = Run();

    auto after = Snapshot();
    if (c.refused) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ErrorLine().rfind("FOUT: [EUnsafeEntryError] ", 0), 0u) << ErrorLine();
      EXPECT_EQ(after, before);
    } else {
      EXPECT_TRUE(ok) << ErrorLine();
      EXPECT_EQ(after.erase("Quarn/Data/Rapport/Uitvoer/goed.txt"), 1u);
      EXPECT_EQ(after.erase("Quarn/Data/Rapport/Uitvoer/"), 1u);
      after["Quarn/Data/Database/HypDatabase.mdb"] =
          before.at("Quarn/Data/Database/HypDatabase.mdb");
      EXPECT_EQ(after, before);
      fs::remove_all(target + "Rapport/Uitvoer");
      WriteFile(target + "Database/HypDatabase.mdb",
                before.at("Quarn/Data/Database/HypDatabase.mdb"));
    }
    EXPECT_FALSE(fs::exists("/tmp/buiten.txt"));
  }
}

// A NUL inside a stored name: libzip shows it as a blank, so a name that hides ".." behind it is
// still refused and nothing lands outside.
TEST_F(RestoreTest, NulInNameIsRefused) {
  WriteArchive({{"DRAK.ini", Manifest("PC-TEST")}, {"Uitvoer/a.pdf#/../../../buiten.txt", "x"}});
  std::string bytes = ReadFile(ArchivePath());
  for (std::size_t at; (at = bytes.find("a.pdf#")) != std::string::npos;) bytes[at + 5] = '\0';
  WriteFile(ArchivePath(), bytes);
  const auto before = Snapshot();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ErrorLine().rfind("FOUT: [EUnsafeEntryError] ", 0), 0u) << ErrorLine();
  EXPECT_EQ(Snapshot(), before);
}

// Failures that end the run with one error line: the target keeps its old files, gains no
// partial or temporary files, and the run folder is removed.
TEST_F(RestoreTest, FaultsLeaveTheTargetAsItWas) {
  struct Case {
    const char* name;
    std::function<void(RestoreTest&)> arrange;
    const char* errorClass;
    bool firstDatabaseReplaced;  // the entry before the damaged one was already restored
  };
  const std::string good1 = SampleBytes(80000, 11), good2 = SampleBytes(120000, 12);
  auto writeGood = [&](RestoreTest& t) {
    t.WriteArchive({{"DRAK.ini", Manifest("PC-TEST")},
                    {"Database/Info.mdb", good1},
                    {"Database/HypDatabase.mdb", good2}});
  };
  const Case cases[] = {
      {"not a ZIP file", [](RestoreTest& t) { WriteFile(t.ArchivePath(), "geen archief"); },
       "EZipFormatError", false},
      {"truncated archive",
       [&](RestoreTest& t) {
         writeGood(t);
         const std::string b = ReadFile(t.ArchivePath());
         WriteFile(t.ArchivePath(), b.substr(0, b.size() * 2 / 3));
       },
       "EZipFormatError", false},
      {"archive missing",
       [](RestoreTest& t) { t.globals.SetStringItem("RestoreOriginFile", "weg.zip"); }, "EZipError",
       false},
      {"wrong password",
       [&](RestoreTest& t) {
         writeGood(t);
         t.globals.SetStringItem("RestoreFilePassword", "onjuist");
       },
       "EZipPasswordError", false},
      {"bad CRC in the second database",
       [&](RestoreTest& t) {
         writeGood(t);
         std::string b = ReadFile(t.ArchivePath());
         const auto [offset, size] = EntryDataRange(b, "Database/HypDatabase.mdb");
         b[offset + size - 100] = static_cast<char>(b[offset + size - 100] ^ 1);
         WriteFile(t.ArchivePath(), b);
       },
       "EZipDataError", true},
      {"target folder vanished",
       [&](RestoreTest& t) {
         writeGood(t);
         t.globals.SetStringItem("TargetFolder", t.dir / "Quarn/Weg/");
       },
       "EInOutError", false},
      {"a file where the Rapport folder should be",
       [&](RestoreTest& t) {
         t.WriteArchive({{"DRAK.ini", Manifest("PC-TEST")},
                         {"Database/Info.mdb", good1},
                         {"Uitvoer/x.txt", "x"}});
         fs::remove_all(t.target + "Rapport");
         WriteFile(t.target + "Rapport", "een bestand");
       },
       "EInOutError", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreTest& t = *this;
    c.arrange(t);
    const std::string oldInfo = ReadFile(target + "Database/Info.mdb");
    const auto before = Snapshot();
    sink.Clear();

    EXPECT_FALSE(Run());

    EXPECT_EQ(ErrorLine().rfind(std::string("FOUT: [") + c.errorClass + "] ", 0), 0u)
        << ErrorLine();
    auto after = Snapshot();
    if (c.firstDatabaseReplaced) {
      EXPECT_EQ(after.at("Quarn/Data/Database/Info.mdb"), good1);
      after["Quarn/Data/Database/Info.mdb"] = oldInfo;
    }
    EXPECT_EQ(after, before);
    // Put the fixture back for the next case.
    globals.SetStringItem("RestoreFilePassword", kUserPassword);
    globals.SetStringItem("RestoreOriginFile", "Backup Quarn.zip");
    globals.SetStringItem("TargetFolder", target);
    WriteFile(target + "Database/Info.mdb", oldInfo);
  }
}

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
    // The killed run could not remove its run folder; the target itself is as it was.
    fs::remove_all(dir / "temp");
    fs::create_directories(dir / "temp");
    EXPECT_EQ(Snapshot(), before);
  }
}

// The files below root whose names are our temporary names.
std::vector<std::string> TemporaryFilesBelow(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (IsOwnTemporaryName(e.path().filename().string())) found.push_back(e.path().string());
  return found;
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

}  // namespace
}  // namespace drak::test
