// The ZIP writer as Info-ZIP unzip and zipinfo and 7-Zip read its archives: names, methods,
// encryption, content and times, Zip64, deflate blocks joined into one stream; links and a pipe
// in the source tree. Linux only: those readers are Linux programs run through the shell (a
// Windows program under Wine can start them but not learn how they ended; the Windows round
// trip checks an archive written on Windows with them), and the links and the pipe are made
// with symlink() and mkfifo(); a listing read once is compared with the disk over links, names
// in two letter cases and in two encodings, which a Linux file system keeps apart.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ZipWriterFixture.h"
#include "core/backup/Archive.h"
#include "core/install/DataFolder.h"

using namespace drak;
using namespace drak::test;
using namespace drak::test::zipwriter;

TEST(ZipWriterTest, IndependentReadersSeeNamesMethodsEncryptionContentAndTimes) {
  for (unsigned threads : {0u, 4u}) {
    SCOPED_TRACE(threads);
    Tree t;
    // Private material stays private in the hands of a reader that restores Unix modes.
    fs::permissions(t.base + "/Uitvoer/brief.txt", fs::perms(0600));
    fs::permissions(t.base + "/Uitvoer/Klanten", fs::perms(0750));
    const std::string archive = Save(t, "Wendakor#58!geheim", threads);

    const auto listed = ZipInfoList(archive);
    ASSERT_EQ(listed.size(), 11u);
    std::map<std::string, InfoZipEntry> byName;
    for (const auto& e : listed) byName[e.name] = e;
    for (const auto& e : listed) EXPECT_TRUE(e.encrypted) << e.name;
    EXPECT_EQ(byName["Uitvoer/brief.txt"].method.substr(0, 3), "def");
    EXPECT_EQ(byName["Uitvoer/Klanten/Jansen/advies.doc"].method.substr(0, 3), "def");
    for (const char* stored : {"Uitvoer/foto.jpg", "Uitvoer/leeg.txt", "Uitvoer/.verborgen",
                               "Uitvoer/Leeg/", "Uitvoer/Klanten/", "Uitvoer/Klanten/Jansen/"})
      EXPECT_EQ(byName[stored].method, "stor") << stored;

    // Times: the file's own last-write time, to the two seconds of a DOS time.
    for (const char* rel : {"Uitvoer/brief.txt", "Uitvoer/Leeg/", "Uitvoer/Klanten/"}) {
      std::string path = t.base + "/" + rel;
      if (path.back() == '/') path.pop_back();
      EXPECT_LE(
          std::llabs(static_cast<long long>(LocalStampToTime(byName[rel].time) - FileMTime(path))),
          2)
          << rel;
    }

    const auto expected = ReadTree(t.base + "/Uitvoer");
    std::map<std::string, std::string> want;
    for (const auto& [k, v] : expected) want["Uitvoer/" + k] = v;
    want["Uitvoer/"] = "";  // created by the readers for the entries below it
    EXPECT_EQ(UnzipExtract(archive, "Wendakor#58!geheim", t.dir / "unzip"), want);
    for (const char* rel : {"Uitvoer/brief.txt", "Uitvoer/foto.jpg", "Uitvoer/Klanten",
                            "Uitvoer/Klanten/Jansen/advies.doc"})
      EXPECT_EQ(fs::status(t.dir / ("unzip/" + std::string(rel))).permissions(),
                fs::status(t.base + "/" + rel).permissions())
          << rel;
    EXPECT_EQ(SevenZipExtract(archive, "Wendakor#58!geheim", t.dir / "7z"), want);

    const auto sevenZipListed = SevenZipList(archive, "Wendakor#58!geheim");
    ASSERT_FALSE(sevenZipListed.empty());
    for (const auto& e : sevenZipListed) {
      EXPECT_TRUE(e.encrypted) << e.path;
      EXPECT_EQ(e.method.rfind("ZipCrypto", 0), 0u) << e.path << " " << e.method;
    }
    const auto libzipRead = LibzipRead(archive, "Wendakor#58!geheim");
    ASSERT_FALSE(libzipRead.empty());
    for (const auto& [name, data] : libzipRead) EXPECT_EQ(data, want.at(name)) << name;

    EXPECT_NE(RunCommand("unzip -qq -t -P verkeerd " + ShellQuote(archive) + " >/dev/null 2>&1"),
              0);
  }
}

TEST(ZipWriterTest, NamesOutsideAsciiCarryTheUtf8Flag) {
  Tree t;
  // A name on disk that is not UTF-8 is read as Windows-1252 ("\xE9" is e acute), in a folder
  // of such a name too.
  WriteFile(t.base + "/Uitvoer/R\xE9sum\xE9s/caf\xE9.doc", "latin1");
  const std::string archive = Save(t, "pw");
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  // The raw central-directory name is UTF-8 for both kinds; only ZIP_FL_ENC_STRICT honours the
  // flag, so a name that libzip reads back strictly as UTF-8 proves bit 11 is set.
  bool sawUtf8 = false;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const char* strict = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    ASSERT_NE(raw, nullptr);
    if (std::string(raw).find("M\xC3\xBCller") != std::string::npos) {
      sawUtf8 = true;
      EXPECT_STREQ(strict, raw);
    }
  }
  int commentLength = -1;
  zip_get_archive_comment(za, &commentLength, 0);
  EXPECT_EQ(commentLength, 0);  // no archive comment
  zip_discard(za);
  EXPECT_TRUE(sawUtf8);
  // Info-ZIP shows the name in UTF-8 only when the flag is there.
  const auto names = Names(ZipInfoList(archive));
  EXPECT_NE(
      std::find(names.begin(), names.end(), "Uitvoer/Klanten/M\xC3\xBCller/\xC3\xA9\xC3\xA9n.txt"),
      names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Uitvoer/R\xC3\xA9sum\xC3\xA9s/"), names.end());
  const auto content = UnzipExtract(archive, "pw", t.dir / "uit");
  EXPECT_EQ(content.at("Uitvoer/R\xC3\xA9sum\xC3\xA9s/caf\xC3\xA9.doc"), "latin1");
}

TEST(ZipWriterTest, LinkedFoldersAreEnteredWithALoopGuard) {
  Tree t;
  // Documents kept on another disk through a link, a link back to a folder on the path, and a
  // link to a folder above the pattern's folder.
  WriteFile(t.dir / "extern/a.txt", "extern a");
  WriteFile(t.dir / "extern/sub/b.txt", "extern b");
  fs::create_directory_symlink(t.dir / "extern", t.base + "/Uitvoer/Extern");
  fs::create_directory_symlink(t.base + "/Uitvoer/Klanten",
                               t.base + "/Uitvoer/Klanten/Jansen/Terug");
  fs::create_directory_symlink(t.base, t.base + "/Uitvoer/Klanten/Omhoog");
  TZipWriter w;
  w.SetFileName(t.dir / "out.zip");
  w.SetPassword("pw");
  w.SetBaseDirectory(t.base);
  w.SetRecurse(true);
  w.AddFiles("Uitvoer\\*.*", zip::faAnyFile);
  std::set<std::string> names;
  for (const auto& e : w.Entries()) EXPECT_TRUE(names.insert(e.storedName).second) << e.storedName;

  for (const char* n :
       {"Uitvoer/Extern/", "Uitvoer/Extern/a.txt", "Uitvoer/Extern/sub/",
        "Uitvoer/Extern/sub/b.txt", "Uitvoer/Klanten/Jansen/Terug/", "Uitvoer/Klanten/Omhoog/",
        "Uitvoer/Klanten/Omhoog/Buiten.txt", "Uitvoer/Klanten/Omhoog/Uitvoer/"})
    EXPECT_EQ(names.count(n), 1u) << n;
  // A folder already on the path gets its entry and is not entered again.
  for (const auto& n : names) {
    EXPECT_FALSE(n.rfind("Uitvoer/Klanten/Jansen/Terug/", 0) == 0 &&
                 n != "Uitvoer/Klanten/Jansen/Terug/")
        << n;
    EXPECT_FALSE(n.rfind("Uitvoer/Klanten/Omhoog/Uitvoer/", 0) == 0 &&
                 n != "Uitvoer/Klanten/Omhoog/Uitvoer/")
        << n;
  }

  w.Save();
  const auto content = UnzipExtract(t.dir / "out.zip", "pw", t.dir / "uit");
  EXPECT_EQ(content.at("Uitvoer/Extern/a.txt"), "extern a");
  EXPECT_EQ(content.at("Uitvoer/Extern/sub/b.txt"), "extern b");
}

TEST(ZipWriterTest, UnreadableSourceFailsTheSaveNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> breakIt;  // after listing, before saving
  };
  const Case cases[] = {
      {"removed after listing", [](const std::string& f) { fs::remove(f); }},
      {"dangling link",
       [](const std::string& f) {
         fs::remove(f);
         fs::create_symlink(f + ".weg", f);
       }},
      // Opening succeeds, reading fails with an I/O error.
      {"read error",
       [](const std::string& f) {
         fs::remove(f);
         fs::create_symlink("/proc/self/mem", f);
       }},
      {"not a regular file",
       [](const std::string& f) {
         fs::remove(f);
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (unsigned threads : {0u, 3u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " threads " + std::to_string(threads));
      Tree t;
      const std::string victim = t.base + "/Uitvoer/Klanten/Jansen/advies.doc";
      TZipWriter w;
      w.SetFileName(t.dir / "out.zip");
      w.SetPassword("pw");
      w.SetThreads(threads);
      w.SetBaseDirectory(t.base);
      w.SetRecurse(true);
      w.AddFiles("Uitvoer\\*.*", zip::faAnyFile);
      c.breakIt(victim);
      try {
        w.Save();
        ADD_FAILURE() << "Save succeeded";
      } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(victim), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(t.dir / "out.zip"));
      std::size_t left = 0;
      for (const auto& e : fs::directory_iterator(t.dir.path()))
        left += e.path().filename() != "base";
      EXPECT_EQ(left, 0u);
    }
  }
}

TEST(ZipWriterTest, EntryBeyond4GiBIsWrittenAsZip64) {
  TempDir dir;
  // A sparse file costs no disk; deflating its zeros is quick.
  const std::string big = dir / "base/Uitvoer/groot.mdb";
  WriteFile(big, "");
  fs::resize_file(big, (std::uintmax_t{4} << 30) + 300u * 1024 * 1024);
  WriteFile(dir / "base/Uitvoer/klein.txt", "klein");
  DocumentsWriter(dir)->Save();
  std::string out;
  ASSERT_EQ(RunCommand("unzip -t -P pw " + ShellQuote(dir / "out.zip"), &out), 0) << out;
  const auto listed = ZipInfoList(dir / "out.zip");
  ASSERT_FALSE(listed.empty());
  for (const auto& e : listed) {
    if (e.name == "Uitvoer/groot.mdb") {
      EXPECT_EQ(e.size, static_cast<std::int64_t>(fs::file_size(big)));
    }
  }
  ASSERT_EQ(RunCommand("zipinfo -v " + ShellQuote(dir / "out.zip"), &out), 0);
  EXPECT_NE(out.find("4.5"), std::string::npos);  // version needed to extract: ZIP64
}

TEST(ZipWriterTest, MoreThan65535EntriesGetTheZip64EndRecords) {
  TempDir dir;
  const int files = 66000;  // beyond the 16-bit entry count of the plain end record
  for (int i = 0; i < files; ++i)
    WriteFile(dir / ("base/Uitvoer/Map " + std::to_string(i / 1000) + "/" + std::to_string(i)),
              std::to_string(i));
  auto w = DocumentsWriter(dir);
  const auto entries = static_cast<std::int64_t>(w->Count());
  ASSERT_EQ(entries, files + files / 1000);
  w->Save();
  std::string out;
  EXPECT_EQ(RunCommand("unzip -qq -t -P pw " + ShellQuote(dir / "out.zip"), &out), 0) << out;
  zip::TZipReader reader;
  reader.SetFileName(dir / "out.zip");
  reader.SetPassword("pw");
  ASSERT_EQ(reader.Count(), entries);
  const auto last = reader.Find("Uitvoer/Map 65/65999");
  ASSERT_GE(last, 0);
  std::string read;
  reader.Extract(last, [&](const char* d, std::size_t n) { read.append(d, n); });
  EXPECT_EQ(read, "65999");
}

TEST(ZipWriterTest, LargeFilesAreDeflatedInBlocksJoinedIntoOneStream) {
  const auto block = static_cast<std::size_t>(zip::kBlockSize);
  const auto whole = static_cast<std::size_t>(zip::kWholeFileLimit);
  static_assert(zip::kWholeFileLimit % zip::kBlockSize == 0);
  // The largest file compressed whole, the smallest in blocks (its last block one byte), whole
  // blocks only, and a short last block.
  const std::size_t sizes[] = {whole, whole + 1, 4 * block, 4 * block + 4097};
  for (unsigned threads : {0u, 3u}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE("size " + std::to_string(size) + " threads " + std::to_string(threads));
      TempDir dir;
      const std::string content = PagedContent(size);
      WriteFile(dir / "base/HypDatabase.mdb", content);
      DatabaseWriter(dir, threads)->Save();

      zip::TZipReader reader;
      reader.SetFileName(dir / "out.zip");
      reader.SetPassword("pw");
      ASSERT_EQ(reader.Count(), 1);
      const auto entry = reader.Entry(0);
      EXPECT_EQ(entry.crc, Crc32(content));
      EXPECT_EQ(entry.size, size);
      // Each block is deflated on its own: the joined stream is as small as the blocks
      // deflated apart, up to the markers that join them.
      std::size_t apart = 0, blocks = 0;
      for (std::size_t at = 0; at < size; at += block, ++blocks)
        apart += SingleStreamSize(content.substr(at, block));
      EXPECT_LE(entry.compressedSize, 12 + apart + 64 * blocks);
      std::string read;
      reader.Extract(0, [&](const char* d, std::size_t n) { read.append(d, n); });
      EXPECT_TRUE(read == content);
      reader.Close();

      EXPECT_TRUE(UnzipExtract(dir / "out.zip", "pw", dir / "unzip")["HypDatabase.mdb"] == content);
      EXPECT_TRUE(SevenZipExtract(dir / "out.zip", "pw", dir / "7z")["HypDatabase.mdb"] == content);
      const auto listed = ZipInfoList(dir / "out.zip");
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0].method.substr(0, 3), "def");
    }
  }
}

TEST(ZipWriterTest, EntriesThatDeflateDoesNotMakeSmallerAreStored) {
  const auto block = static_cast<std::size_t>(zip::kBlockSize);
  const auto large = 2 * block + 5;
  // Bytes that look random one by one but repeat, or random bytes beside text, must still be
  // deflated well, in a file read whole and in one read in blocks.
  auto repeated = [](const std::string& pattern, std::size_t n) {
    std::string s;
    while (s.size() < n) s += pattern;
    s.resize(n);
    return s;
  };
  // 4 KiB of random bytes repeated, and a pattern as wide as the deflate window lets a match
  // reach, whose bytes look still more random.
  const std::string pattern = RandomBytes(4096, 5), wide = RandomBytes(30000, 12);
  // Random bytes whose values keep to one half of the byte range for 64 KiB, then to the
  // other: uniform over the whole file, but deflate's codes of each stretch save an eighth.
  std::string skewed = RandomBytes(4 * 65536, 13);
  for (std::size_t i = 0; i < skewed.size(); ++i)
    skewed[i] = static_cast<char>((skewed[i] & 0x7F) | ((i >> 16) % 2 ? 0x80 : 0));
  // Random bytes whose repeats come only after the first 200,000 bytes.
  const std::string lateRepeats = RandomBytes(200000, 14) + repeated(pattern, 100000);
  // Random blocks between compressible ones, and a short random last block: the random ones
  // must join the stream as well as the others.
  const std::string mixed = RandomBytes(block, 6) + PagedContent(block) + RandomBytes(block, 7) +
                            Repetitive(block) + RandomBytes(1000, 8);
  struct Case {
    const char* name;
    std::string bytes;
    bool deflated;
    double atMost = 1;  // of the file's size, for a deflated entry
  };
  const Case cases[] = {
      {"leeg.txt", "", false},
      {"een.txt", "x", false},
      {"ruis.jpg", RandomBytes(300000, 2), false},
      {"brief.rtf", Repetitive(300000), true},
      {"ruis-groot.zip", RandomBytes(large, 4), false},
      {"tekst-groot.mdb", Repetitive(large), true},
      {"patroon.bin", repeated(pattern, 300000), true, 0.05},
      {"patroon-breed.bin", repeated(wide, 300000), true, 0.15},
      {"patroon-groot.mdb", repeated(wide, large), true, 0.05},
      {"half-ruis.rtf", RandomBytes(150000, 9) + Repetitive(150000), true, 0.6},
      {"scheef.bin", skewed, true, 0.9},
      {"ruis-dan-patroon.bin", lateRepeats, true, 0.7},
      {"gemengd-groot.mdb", mixed, true, 0.6},
  };
  TempDir dir;
  for (const auto& c : cases) WriteFile(dir / ("base/" + std::string(c.name)), c.bytes);
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted);
    const std::string archive = dir / (encrypted ? "met.zip" : "zonder.zip");
    TZipWriter w;
    w.SetFileName(archive);
    if (encrypted) w.SetPassword("pw");
    w.SetBaseDirectory(dir / "base");
    w.AddFiles("*.*", zip::faAnyFile);
    w.Save();

    zip::TZipReader reader;
    reader.SetFileName(archive);
    if (encrypted) reader.SetPassword("pw");
    const std::size_t header = encrypted ? 12 : 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto i = reader.Find(c.name);
      ASSERT_GE(i, 0);
      const auto entry = reader.Entry(i);
      EXPECT_EQ(entry.encrypted, encrypted);
      EXPECT_EQ(entry.crc, Crc32(c.bytes));
      if (c.deflated) {
        EXPECT_LT(entry.compressedSize, c.bytes.size() + header);
        EXPECT_LE(static_cast<double>(entry.compressedSize - header),
                  c.atMost * static_cast<double>(c.bytes.size()));
      } else
        EXPECT_EQ(entry.compressedSize, c.bytes.size() + header);
      std::string read;
      reader.Extract(i, [&](const char* d, std::size_t n) { read.append(d, n); });
      EXPECT_TRUE(read == c.bytes);
    }
    const auto listed = ZipInfoList(archive);
    ASSERT_FALSE(listed.empty());
    for (const auto& e : listed) {
      const auto& c = *std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case& k) { return e.name == k.name; });
      EXPECT_EQ(e.method.substr(0, 3), c.deflated ? "def" : "sto") << e.name;
      EXPECT_EQ(e.encrypted, encrypted) << e.name;
    }
    const std::string password = encrypted ? "pw" : "";
    const auto extracted = UnzipExtract(archive, password, dir / ("unzip-" + password));
    EXPECT_EQ(extracted.size(), std::size(cases));
    for (const auto& c : cases) EXPECT_TRUE(extracted.at(c.name) == c.bytes) << c.name;
  }
}

TEST(ZipWriterTest, AListingIsReadOnSeveralThreadsAndItsHookOnTheCallingOne) {
  // A tree wide and deep enough for every reading thread to take folders: the listing must
  // still hold all of it, the hook must run on the calling thread only, and what the hook
  // throws must end the reading.
  TempDir dir;
  const std::string data = dir / "Data";
  for (int i = 0; i < 40; ++i) {
    const std::string client = data + "/Klant " + std::to_string(i);
    for (int j = 0; j < 10; ++j)
      WriteFile(client + "/Jaar/Advies " + std::to_string(j) + ".rtf", std::string(j + 1, 'a'));
    WriteFile(client + "/brief.txt", std::string(i, 'b'));
  }
  const auto caller = std::this_thread::get_id();
  std::atomic<int> calls{0}, elsewhere{0};
  const auto listing = zip::TFolderListing::Read(data + "/", [&] {
    ++calls;
    if (std::this_thread::get_id() != caller) ++elsewhere;
  });
  const FolderMeasure fromDisk = MeasureFolder(data), fromListing = MeasureFolder(*listing);
  EXPECT_EQ(fromListing.entryCount, fromDisk.entryCount);
  EXPECT_EQ(fromListing.totalSize, fromDisk.totalSize);
  EXPECT_GE(calls, 40);  // at least after each entry of the top folder
  EXPECT_EQ(elsewhere, 0);

  int seen = 0;
  EXPECT_THROW(zip::TFolderListing::Read(data + "/",
                                         [&] {
                                           if (++seen == 3) throw EAbort();
                                         }),
               EAbort);
}

TEST(ZipWriterTest, AListingReadOnceGivesTheEntriesAndTheMeasureOfTheDisk) {
  // One reading of a data folder serves the measure and the backup's entries: both must be
  // what reading the disk gives, over everything a walk treats apart (links down and up,
  // a dangling link, hidden and RECYCLED folders, folders spelled in another case, a name in
  // Windows-1252 bytes, DRAK's own temporary files).
  TempDir dir;
  const std::string data = dir / "Data";
  WriteFile(data + "/database/updates.INI", "[u]");
  WriteFile(data + "/database/Hyp.MDB", "db");
  WriteFile(data + "/database/sub/Oud.mdb", "old");
  WriteFile(data + "/Etc/x.cfg", "etc");
  WriteFile(data + "/rapport/UITVOER/a.txt", "a");
  WriteFile(data + "/rapport/UITVOER/.verborgen/b.txt", "b");
  WriteFile(data + "/rapport/UITVOER/RECYCLED/c.txt", "c");
  WriteFile(data + "/rapport/UITVOER/caf\xE9.txt", "cp1252");
  WriteFile(data + "/rapport/UITVOER/" + NewTemporaryName(), "tmp");
  WriteFile(dir / "extern/d.txt", "d");
  fs::create_directories(data + "/rapport/UITVOER/Leeg");
  fs::create_directory_symlink(dir / "extern", data + "/rapport/UITVOER/Extern");
  fs::create_directory_symlink(data, data + "/rapport/UITVOER/Omhoog");
  fs::create_directory_symlink(data + "/rapport", data + "/rapport/UITVOER/Terug");
  fs::create_symlink(dir / "weg", data + "/rapport/UITVOER/los.lnk");
  WriteFile(dir / "run/DRAK.ini", "[Main]");

  const auto listing = zip::TFolderListing::Read(data + "/");
  const FolderMeasure fromDisk = MeasureFolder(data), fromListing = MeasureFolder(*listing);
  EXPECT_EQ(fromListing.entryCount, fromDisk.entryCount);
  EXPECT_EQ(fromListing.totalSize, fromDisk.totalSize);
  EXPECT_EQ(fromListing.hasNewest, fromDisk.hasNewest);
  EXPECT_TRUE(fromListing.newest == fromDisk.newest);

  auto entries = [&](std::shared_ptr<const zip::TFolderListing> l) {
    TZipWriter w;
    w.SetListing(std::move(l));
    AddBackupEntries(w, dir / "run", data + "/");
    std::vector<std::string> lines;
    for (const auto& e : w.Entries())
      lines.push_back(e.storedName + " " + e.diskPath + " " + std::to_string(e.listedSize) + " " +
                      std::to_string(e.folder ? e.mtime : 0));
    return lines;
  };
  const auto onDisk = entries(nullptr);
  EXPECT_EQ(entries(listing), onDisk);
  EXPECT_GT(onDisk.size(), 12u);

  // What the listing holds is what the entries come from: a file added afterwards is not
  // listed, and one removed afterwards still is (and fails when it is read).
  WriteFile(data + "/rapport/UITVOER/later.txt", "later");
  fs::remove(data + "/rapport/UITVOER/a.txt");
  const auto later = entries(listing);
  EXPECT_EQ(later, onDisk);
  EXPECT_NE(entries(nullptr), onDisk);
}
