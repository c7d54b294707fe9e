// The ZIP reader on archives that Info-ZIP zip and 7-Zip made: their names, sizes, times and
// content, other methods through libzip, decoders on several threads. Linux only: those writers
// are Linux programs run through the shell, and a Windows program under Wine cannot learn how
// they ended.
#include "ZipReaderFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::zipreader;
using zip::TZipReader;
using zip::ZipEntryInfo;

// Archives written by Info-ZIP and 7-Zip with traditional encryption: names, folder entries,
// sizes, times and content as the tools stored them.
TEST(ZipReader, ReadsArchivesOfOtherWriters) {
  struct Tool {
    const char* name;
    const char* command;  // run inside the stage folder; %A is the archive
  };
  const Tool tools[] = {
      {"zip", "zip -q -r -e -P geheim %A DRAK.ini Database Uitvoer </dev/null"},
      {"7z", "7z a -tzip -mem=ZipCrypto -pgeheim %A DRAK.ini Database Uitvoer >/dev/null"},
  };
  const std::string big = SampleBytes(3 << 20, 1);
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    WriteStage(dir / "stage", {{"DRAK.ini", "[Main]\r\nComputerNaam=PC\r\n"},
                               {"Database/HypDatabase.mdb", big},
                               {"Uitvoer/Klant A/brief.txt", "brief"},
                               {"Uitvoer/leeg.txt", ""}});
    const std::string archive = dir / "a.zip";
    std::string command = tool.command;
    command.replace(command.find("%A"), 2, ShellQuote(archive));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "stage") + " && " + command), 0);

    TZipReader reader;
    reader.SetFileName(archive);
    reader.SetPassword("geheim");
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < reader.Count(); ++i) names.push_back(reader.Entry(i).name);
    for (const char* expected :
         {"DRAK.ini", "Database/", "Database/HypDatabase.mdb", "Uitvoer/", "Uitvoer/Klant A/",
          "Uitvoer/Klant A/brief.txt", "Uitvoer/leeg.txt"})
      EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(names.size(), 7u);

    const std::int64_t dbIndex = reader.Find("Database/HypDatabase.mdb");
    ASSERT_GE(dbIndex, 0);
    EXPECT_EQ(reader.Find("database/hypdatabase.mdb"), -1);
    EXPECT_TRUE(reader.Entry(reader.Find("Uitvoer/Klant A/")).isDirectory);
    const ZipEntryInfo db = reader.Entry(dbIndex);
    EXPECT_FALSE(db.isDirectory);
    EXPECT_TRUE(db.encrypted);
    EXPECT_EQ(db.size, big.size());
    ASSERT_TRUE(db.hasModified);
    const auto diskSys = MTimeOf(dir / "stage/Database/HypDatabase.mdb");
    EXPECT_LE(std::chrono::abs(db.modified - diskSys), std::chrono::seconds(2));

    std::vector<int> percents;
    reader.SetProgressHandler([&](const ZipEntryInfo& item, int percent, bool&) {
      EXPECT_EQ(item.name, "Database/HypDatabase.mdb");
      percents.push_back(percent);
    });
    EXPECT_EQ(ExtractToString(reader, dbIndex), big);
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    reader.SetProgressHandler({});
    EXPECT_EQ(ExtractToString(reader, reader.Find("Uitvoer/leeg.txt")), "");
    EXPECT_EQ(ExtractToString(reader, reader.Find("Uitvoer/Klant A/brief.txt")), "brief");
  }
}

// Methods beyond stored and deflated with traditional encryption go through libzip: Info-ZIP's
// bzip2 reads back; 7-Zip's AES-256 (AE-2, no CRC stored), which libzip 1.7.3 cannot check,
// is refused as unsupported rather than reported as damaged.
TEST(ZipReader, OtherMethodsGoThroughLibzip) {
  TempDir dir;
  const std::string content = SampleBytes(300000, 7);
  WriteStage(dir / "stage", {{"Database/Info.mdb", content}});
  const std::string stage = "cd " + ShellQuote(dir / "stage") + " && ";
  ASSERT_EQ(RunCommand(stage + "zip -q -Z bzip2 -e -P pw ../bz.zip Database/Info.mdb </dev/null"),
            0);
  ASSERT_EQ(
      RunCommand(stage + "7z a -tzip -mem=AES256 -ppw ../aes.zip Database/Info.mdb >/dev/null"), 0);

  TZipReader reader;
  reader.SetFileName(dir / "bz.zip");
  reader.SetPassword("pw");
  EXPECT_EQ(ExtractToString(reader, reader.Find("Database/Info.mdb")), content);

  reader.SetFileName(dir / "aes.zip");
  try {
    ExtractToString(reader, reader.Find("Database/Info.mdb"));
    ADD_FAILURE() << "AES entry extracted";
  } catch (const EZipError& e) {
    EXPECT_NE(std::string(e.what()).find("niet wordt ondersteund"), std::string::npos) << e.what();
  }
}

// Decoders on several threads at once read the stored and deflated entries of one archive
// right, in an archive that ends in a comment, so that its directory is found behind it; a
// bzip2 entry is left to libzip (through an archive of the decoder's own).
TEST(ZipReader, DecodersOnSeveralThreads) {
  TempDir dir;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 24; ++i)
    files["Uitvoer/d" + std::to_string(i) + ".bin"] = SampleBytes(i % 5 == 0 ? 700000 : 900 * i, i);
  files["Uitvoer/leeg.txt"] = "";
  WriteStage(dir / "stage", files);
  const std::string stage = "cd " + ShellQuote(dir / "stage") + " && ";
  ASSERT_EQ(RunCommand(stage +
                       "zip -q -r -e -P pw ../a.zip Uitvoer </dev/null && zip -q -0 -e -P pw "
                       "../a.zip Uitvoer/d3.bin </dev/null && " +
                       "zip -q -Z bzip2 -e -P pw ../a.zip Uitvoer/d4.bin </dev/null && " +
                       "echo 'een opmerking' | zip -q -z ../a.zip"),
            0);
  TZipReader reader;
  reader.SetFileName(dir / "a.zip");
  reader.SetPassword("pw");
  std::vector<zip::ZipEntryData> entries;
  for (std::int64_t i = 0; i < reader.Count(); ++i) entries.push_back(reader.EntryData(i));
  for (const auto& e : entries) {
    if (!e.info.isDirectory && e.info.name != "Uitvoer/d4.bin") {
      EXPECT_TRUE(e.direct) << e.info.name;
    }
  }
  auto d4 = std::find_if(entries.begin(), entries.end(),
                         [](const auto& e) { return e.info.name == "Uitvoer/d4.bin"; });
  ASSERT_NE(d4, entries.end());
  EXPECT_FALSE(d4->direct);

  std::vector<std::map<std::string, std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&, decoder = std::shared_ptr(reader.NewDecoder())] {
      for (const auto& e : entries) {
        if (e.info.isDirectory || !e.direct) continue;
        std::string out;
        int last = -1;
        decoder->Extract(
            e, [&](const char* d, std::size_t n) { out.append(d, n); },
            [&](int percent) { last = percent; });
        result[e.info.name] = last == 100 ? out : "no 100";
      }
    });
  std::string bzip2;
  reader.NewDecoder()->Extract(*d4, [&](const char* d, std::size_t n) { bzip2.append(d, n); }, {});
  for (auto& t : threads) t.join();
  EXPECT_EQ(bzip2, files["Uitvoer/d4.bin"]);
  for (auto& result : results) {
    result["Uitvoer/d4.bin"] = bzip2;
    EXPECT_EQ(result, files);
  }
}

}  // namespace
}  // namespace drak::test
