// The backup run: the entry table, destination names, runs that replace the archive, the copy of
// the program, long names, and a check after writing that fails.
#include "BackupRunFixture.h"
#include "core/zip/ZipReader.h"

using namespace drak;
using namespace drak::test;
using namespace drak::test::backuprun;

// Each case gets a new fixture, changes its data folder, runs a backup and compares the entry
// names read back from the archive with the expected set. Names are compared sorted, so the order
// in which the file system lists files plays no part; only the place of the first entry is
// checked.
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
  // Adds the manifest and the four databases, which each case expects, and sorts, because the
  // comparison below is between sorted lists. With no extra names the result has five entries.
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
         // The folders take their fixed spelling in the archive while file names keep their own:
         // DATABASE/UPDATES.INI is expected as Database/UPDATES.INI, and RAPPORT/UITVOER/Sub/a.pdf
         // as Uitvoer/Sub/a.pdf.
         fs::rename(d + "Database", d + "DATABASE");
         fs::rename(d + "Rapport", d + "RAPPORT");
         WriteFile(d + "RAPPORT/UITVOER/Sub/a.pdf", "pdf");
         WriteFile(d + "DATABASE/UPDATES.INI", "[u]");
         WriteFile(d + "DATABASE/Extra.MDB", "x");
       },
       with({"Database/UPDATES.INI", "Database/Extra.MDB", "Uitvoer/Sub/", "Uitvoer/Sub/a.pdf"})},
      {"deep documents in, deep databases out", plain,
       [](const std::string& d) {
         // Archief.mdb lies one level too deep and Buiten.txt beside Uitvoer instead of in it, so
         // neither is expected. The single document d.txt brings in each folder above it as an
         // entry of its own.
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
    auto names = LibzipNames(f.Destination());
    ASSERT_FALSE(names.empty());
    // Must come before the sort, which would lose the archive's order.
    EXPECT_EQ(names[0], "DRAK.ini");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected);
    // The number in the log includes folder entries: the deep documents case has four names under
    // Uitvoer plus the five fixed ones, so the line must say 9.
    EXPECT_EQ(
        f.sink.Count("Comprimeren van " + std::to_string(c.expected.size()) + " bestanden...."),
        1u);
  }
}

// Composes the path from the settings and a given time, without a run. The extension is added even
// to a name that already ends in .zip, a slash at the end of the folder is not doubled, and an
// empty name is accepted.
TEST(BackupRunTest, DestinationNames) {
  // A fixed moment, 15 December 2014, which the date suffix shows as day, month and two-digit
  // year: (15-12-14).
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
    g.SetStringItem("TargetFolder", test::Native(c.folder));
    g.SetStringItem("TargetFilename", c.name);
    g.SetBooleanItem("TargetFilenameAddDate", c.addDate);
    EXPECT_EQ(TBackupRun::ComposeDestinationPath(BackupRequestFrom(g), now),
              test::Native(c.expected));
  }
}

// The four runs share one fixture and the sink is not cleared between them, so the counts below
// add up over the runs.
TEST(BackupRunTest, TwoRunsReplaceTheArchiveAndAFailedRunIsFollowedByAGoodOne) {
  Fixture f;
  ASSERT_TRUE(f.Run());
  WriteFile(f.data + "Rapport/Uitvoer/Nieuw.txt", "nieuw");
  ASSERT_TRUE(f.Run());
  auto names = LibzipNames(f.Destination());
  // The document was added after the first run, so finding it shows that the archive is the second
  // run's.
  EXPECT_NE(std::find(names.begin(), names.end(), "Uitvoer/Nieuw.txt"), names.end());
  EXPECT_EQ(f.sink.Count("Starten van de backup"), 2u);
  EXPECT_EQ(f.sink.Count("Backup voltooid!"), 2u);
  EXPECT_EQ(FolderListing(f.target).size(), 1u);

  // Without the Rapport folder the run has to fail; moving it back restores the source for the
  // last run.
  fs::rename(f.data + "Rapport", f.dir / "Rapport.weg");
  EXPECT_FALSE(f.Run());
  EXPECT_EQ(f.sink.lines.back().rfind("FOUT: [EInOutError] ", 0), 0u);
  fs::rename(f.dir / "Rapport.weg", f.data + "Rapport");
  EXPECT_TRUE(f.Run());
  EXPECT_EQ(f.sink.lines.back(), "Backup voltooid!");
  // The sink still holds the lines of all four runs, so a count of one means that the last run
  // added no error.
  EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
  EXPECT_TRUE(FolderListing(f.temp).empty());
}

// A display that counts bytes gets them from the run's own list of entries: the total of the
// files it writes, and each file's size as it starts on it, before that file's line.
TEST(BackupRunTest, TheRunSaysTheSizesOfItsEntries) {
  Fixture f;
  WriteFile(f.data + "Rapport/Uitvoer/Klant/groot.pdf", std::string(300000, 'x'));
  ASSERT_TRUE(f.Run());

  zip::TZipReader reader;
  reader.SetFileName(f.Destination());
  std::map<std::string, std::int64_t> sizes;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < reader.Count(); ++i) {
    const zip::ZipEntryInfo e = reader.Entry(i);
    // Folders are left out of both the map and the total, though they do count among the started
    // entries below.
    if (e.isDirectory) continue;
    sizes[e.name] = static_cast<std::int64_t>(e.size);
    total += static_cast<std::int64_t>(e.size);
  }
  EXPECT_EQ(f.sink.listedBytes, total);
  EXPECT_EQ(f.sink.started.size(), reader.Count());  // the folders are entries too
  for (const TRecordingSink::Started& s : f.sink.started) {
    SCOPED_TRACE(s.name);
    // s.line is used as an index into the log, so it is checked first. The line found there must
    // be the entry's own; the " (" after the name stops a longer name with the same beginning from
    // matching.
    ASSERT_LT(s.line, f.sink.lines.size());
    EXPECT_EQ(f.sink.lines[s.line].rfind(" Comprimeren van " + s.name + " (", 0), 0u)
        << f.sink.lines[s.line];
    // Folder names end in a slash and are not in the map, where at() would throw.
    if (s.name.back() != '/') {
      EXPECT_EQ(s.size, sizes.at(s.name));
    }
  }
  EXPECT_EQ(sizes.at("Uitvoer/Klant/groot.pdf"), 300000);
}

TEST(BackupRunTest, CopiesTheProgramBesideTheArchive) {
  Fixture f(DataFolderSpec{});
  f.globals.SetBooleanItem("CopyDRAK", true);
  // A DRAK.exe already at the destination makes the run replace a file, not just create one.
  WriteFile(f.target + "/DRAK.exe", "oude versie");
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(ReadFile(f.target + "/DRAK.exe"), ReadFile(f.program));
  EXPECT_EQ(fs::status(f.target + "/DRAK.exe").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  const auto msgs = f.sink.lines;
  // Guards the index below: the size is unsigned, so subtracting 3 from a shorter log would wrap
  // around.
  ASSERT_GE(msgs.size(), 3u);
  // The archive is put in place before the program is copied, so these two lines come just ahead
  // of the closing one.
  EXPECT_EQ(msgs[msgs.size() - 3], "Verplaatsen naar bestemming...");
  EXPECT_EQ(msgs[msgs.size() - 2], "Kopieren van de Backup & Migratie Tool naar de bestemming...");
  EXPECT_EQ(FolderListing(f.target),
            (std::vector<std::string>{"Backup Quarn (15-12-14).zip", "DRAK.exe"}));
}

TEST(BackupRunTest, ADestinationNameUpToTheLimitGetsAShortTemporaryName) {
  Fixture f(DataFolderSpec{});
  const std::string base(255 - 4, 'n');  // with ".zip" exactly 255 bytes
  f.globals.SetStringItem("TargetFilename", base);
  // The date suffix would add 11 bytes and push the name over 255. At this length a temporary name
  // made by adding to the final name would be too long as well.
  f.globals.SetBooleanItem("TargetFilenameAddDate", false);
  ASSERT_TRUE(f.Run()) << f.sink.lines.back();
  EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{base + ".zip"});
}

// The check reads each entry as another program would: one byte changed in any field of a
// local header, or of the data descriptor after a large entry, ends the run with one FOUT line
// naming the entry, and the earlier backup stays as it was.
TEST(BackupRunTest, TheCheckComparesLocalHeadersAndDataDescriptorsWithTheDirectory) {
  const std::string small = "Uitvoer/Brief.txt", large = "Database/Info.mdb";
  struct Case {
    const char* what;
    std::string entry;
    bool descriptor;  // the offset counts from the data descriptor, not the local header
    std::size_t offset;
  };
  // Offsets follow the ZIP layout of the local header and the data descriptor. The streamed entry
  // is also damaged in its header's CRC and size, which the check must notice even though the
  // descriptor holds those values too.
  const Case cases[] = {
      {"signature", small, false, 0},
      {"flags", small, false, 6},
      {"method", small, false, 8},
      {"CRC", small, false, 14},
      {"compressed size", small, false, 18},
      {"size", small, false, 22},
      {"name length", small, false, 26},
      {"extra length", small, false, 28},
      {"name", small, false, 30},
      {"flags (descriptor)", large, false, 6},
      {"CRC (descriptor)", large, false, 14},
      {"size (descriptor)", large, false, 22},
      {"descriptor signature", large, true, 0},
      {"descriptor CRC", large, true, 4},
      {"descriptor compressed size", large, true, 8},
      {"descriptor size", large, true, 12},
  };
  Fixture f(DataFolderSpec{});
  // Over the whole-file limit, so that the writer streams it with a data descriptor.
  WriteFile(f.data + "Database/Info.mdb",
            SampleBytes(static_cast<std::size_t>(zip::kWholeFileLimit * 3 / 2), 4));
  WriteFile(f.data + "Rapport/Uitvoer/Brief.txt", "Geachte heer Jansen,");
  ASSERT_TRUE(f.Run());
  // Each case below must fail and leave this archive in place, which is why they can all share one
  // fixture.
  const std::string before = ReadFile(f.Destination());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.sink.Clear();
    TBackupRun run(f.sink, f.Context());
    // The hook gets the path of the newly written archive and changes it before the check reads
    // it.
    run.SetBeforeCheck([&](const std::string& archive) {
      std::string bytes = ReadFile(archive);
      const std::size_t central = CentralRecordOf(bytes, c.entry);
      // A central directory record holds the position of the local header at offset 42 and the
      // flags at offset 8. Flag value 8 means that a data descriptor follows the data, so the next
      // line confirms that only the large entry was streamed; otherwise the descriptor offsets
      // would point at something else.
      const std::size_t local = ZipU32(bytes, central + 42);
      ASSERT_EQ((ZipU16(bytes, central + 8) & 8) != 0, c.entry == large);
      const auto [data, length] = EntryDataRange(bytes, c.entry);
      // The descriptor starts right after the entry's data, at data + length. Flipping the lowest
      // bit changes the byte whatever it holds: the name length of Uitvoer/Brief.txt goes from 17
      // to 16.
      bytes.at((c.descriptor ? data + length : local) + c.offset) ^= 0x01;
      WriteFile(archive, bytes);
    });
    EXPECT_FALSE(run.Execute(BackupRequestFrom(f.globals)));
    EXPECT_EQ(f.sink.Count("Backup gecontroleerd"), 0u);
    EXPECT_EQ(f.sink.Count("FOUT: "), 1u);
    const std::string last = f.sink.lines.back();
    EXPECT_EQ(last.rfind("FOUT: [EZipDataError] ", 0), 0u) << last;
    EXPECT_NE(last.find(c.entry), std::string::npos) << last;
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of two large
    // archives.
    EXPECT_TRUE(ReadFile(f.Destination()) == before) << "the earlier backup changed";
    EXPECT_EQ(FolderListing(f.target), std::vector<std::string>{"Backup Quarn (15-12-14).zip"});
  }
}

// Each case makes a good backup first, then damages the archive of a second run just before its
// check. The second run must fail, name the entry, and leave the first archive and an empty
// temporary folder.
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
         // Changes one byte halfway through the stored data. Headers and sizes still agree, so the
         // damage shows only when the content itself is read.
         bytes[start + length / 2] ^= 0x20;
         WriteFile(archive, bytes);
       },
       "EZipDataError", "Database/Info.mdb"},
      {"an entry gone from the archive",
       [](const std::string& archive) {
         int code = 0;
         zip_t* za = zip_open(archive.c_str(), 0, &code);
         ASSERT_NE(za, nullptr);
         // The deletion takes effect in zip_close, which rewrites the archive. The result is a
         // well-formed ZIP with one entry fewer, so the check can only notice by comparing it with
         // the entries the run meant to write.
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
    // Shows that the run got as far as the check. A run that failed earlier would also return
    // false and keep the earlier backup.
    bool hooked = false;
    run.SetBeforeCheck([&](const std::string& archive) {
      hooked = true;
      c.damage(archive);
    });
    EXPECT_FALSE(run.Execute(BackupRequestFrom(f.globals)));
    EXPECT_TRUE(hooked);
    const auto msgs = f.sink.lines;
    // The check is announced but never reported as passed, and the single error line closes the
    // log.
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
