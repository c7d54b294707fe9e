// The restore run: the origin question, the private run folder, how entries are routed, many
// entries in archive order, damaged entries, hostile names and faults that leave the target as
// it was.
#include "RestoreRunFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::restorerun;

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

// The routing of entries: databases and .ini files flattened into Database, the Uitvoer tree
// into Rapport with its folders, everything else ignored; names found ignoring letter case on
// disk so no twin appears; the later of two database entries for one file wins, while a later
// document of the same name is kept beside the first; other files stay.
TEST_F(RestoreTest, RoutesEntries) {
  // In two steps: Wine keeps the old name when a rename changes only the letter case.
  fs::rename(target + "Rapport", target + "Rapport.oud");
  fs::rename(target + "Rapport.oud", target + "RAPPORT");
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
  expected["RAPPORT/uitvoer/Nieuw/Diep/x.pdf"] = "diep";
  expected["RAPPORT/uitvoer/Nieuw/Diep/X (2).PDF"] = "diep later";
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

// Many entries of very different sizes, extracted at the same time: a database ends with the
// content of the last entry for it in archive order (a large early entry loses to a small later
// one), a document of the same name as an earlier one is kept beside it, the log shows one line
// per entry in archive order, and the progress only rises.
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
  expected["Rapport/Uitvoer/Klant 7/Doc 7 (2).TXT"] = "de laatste";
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

// A damaged entry among many: the run stops at it, puts back the entries before it, says so,
// and ends with one error line; the target is as it was and no temporary file is left, with
// either kind of temporary file.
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
    const auto expected = TreeOf(target);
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
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        "Het herstel is teruggedraaid: de installatie is weer zoals ze was."),
              sink.lines.end());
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
      {"line break", "Uitvoer/a\nHerstel voltooid!.txt", true},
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
      // The name is shown, but cannot break the error line in two.
      EXPECT_EQ(ErrorLine().find_first_of("\r\n\x01"), std::string::npos) << ErrorLine();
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
// still refused and nothing lands outside, and a name with nothing else odd is not restored
// under the blank's name either.
TEST_F(RestoreTest, NulInNameIsRefused) {
  for (const char* entry : {"Uitvoer/a.pdf#/../../../buiten.txt", "Uitvoer/a.pdf#b.pdf"}) {
    SCOPED_TRACE(entry);
    WriteArchive({{"DRAK.ini", Manifest("PC-TEST")}, {entry, "x"}});
    std::string bytes = ReadFile(ArchivePath());
    for (std::size_t at; (at = bytes.find("a.pdf#")) != std::string::npos;) bytes[at + 5] = '\0';
    WriteFile(ArchivePath(), bytes);
    const auto before = Snapshot();
    sink.Clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorLine().rfind("FOUT: [EUnsafeEntryError] ", 0), 0u) << ErrorLine();
    EXPECT_EQ(Snapshot(), before);
  }
}

// Failures that end the run with one error line: the target keeps its old files, gains no
// partial or temporary files, and the run folder is removed.
TEST_F(RestoreTest, FaultsLeaveTheTargetAsItWas) {
  struct Case {
    const char* name;
    std::function<void(RestoreTest&)> arrange;
    const char* errorClass;
    bool firstDatabaseReplaced;  // the entry before the damaged one was already placed
    // A wrong password passes the check byte of traditional encryption (either of two values
    // is taken) in about one archive of 128, the header being random; it then shows as
    // damaged data.
    bool orDamagedData = false;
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
       "EZipPasswordError", false, true},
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

    const bool passedTheCheck =
        c.orDamagedData && ErrorLine().rfind("FOUT: [EZipDataError] ", 0) == 0 &&
        ErrorLine().find(" of het wachtwoord is onjuist.") != std::string::npos;
    if (!passedTheCheck) {
      EXPECT_EQ(ErrorLine().rfind(std::string("FOUT: [") + c.errorClass + "] ", 0), 0u)
          << ErrorLine();
    }
    // A run that had replaced the first database put it back, and says so.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(),
                         "Het herstel is teruggedraaid: de installatie is weer zoals ze was."),
              c.firstDatabaseReplaced ? 1 : 0);
    // Put the fixture back for the next case.
    globals.SetStringItem("RestoreFilePassword", kUserPassword);
    globals.SetStringItem("RestoreOriginFile", "Backup Quarn.zip");
    globals.SetStringItem("TargetFolder", target);
    WriteFile(target + "Database/Info.mdb", oldInfo);
  }
}

}  // namespace
}  // namespace drak::test
