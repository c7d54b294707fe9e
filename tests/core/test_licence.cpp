// Licence numbers read from the product database by the reader program, and the errors of a
// file that cannot be read; the Jet 4 fixture writer's layout.
#include "LicenceTestHelpers.h"

namespace drak {
namespace {

using namespace drak::test::licence;
using test::Jet4Damage;
using test::Jet4Table;
using test::Jet4Value;
using test::ReadFile;
using test::TempDir;

// Pins the writer's bytes without any reader, so it needs no database driver: a change in layout
// shows up here even if readers would tolerate it.
TEST(Jet4Writer, LayoutOfTheLicenceDatabase) {
  const std::string b =
      test::Jet4Bytes({Jet4Table{"INSTELLINGENPAKKET",
                                 {{"LicentieNummer", 50}},
                                 {{"ABC-123"}, {"M\xC3\xBCller"}, {std::nullopt}}}});
  // Must hold before the checks below, as substr throws when it starts past the end of the string.
  ASSERT_EQ(b.size(), 6u * 4096);
  EXPECT_EQ(b.substr(0x14, 1), "\x01");                      // Jet 4
  EXPECT_EQ(b.substr(0x3C, 6), "\x9f\x46\xfb\x8a\xbc\x4e");  // masked code page and key 0
  // The table's data page, row by row.
  const std::string page4 = b.substr(4 * 4096, 4096);
  // Rows fill the page from its end backwards while their offsets grow from the front. Row 0 takes
  // 23 bytes and starts at 0xFE9, row 1 takes 21 and starts at 0xFD4, row 2 takes 9 and starts at
  // 0xFCB. The header with three offsets is 20 (0x14) bytes, so the free space is 0xFCB - 0x14 =
  // 0xFB7, stored low byte first as b7 0f.
  EXPECT_EQ(page4.substr(0, 20), std::string("\x01\x01\xb7\x0f\x03\x00\x00\x00\x00\x00\x00\x00"
                                             "\x03\x00\xe9\x0f\xd4\x0f\xcb\x0f",
                                             20));
  // The NULL row: its text starts and ends at offset 2, so it has no bytes, and the last byte, the
  // mask of filled columns, is 0.
  EXPECT_EQ(page4.substr(0xFCB, 9), std::string("\x01\x00\x02\x00\x02\x00\x01\x00\x00", 9));
  // The text is two bytes a character, 14 for ABC-123, so it runs from offset 2 to 16 (0x10). The
  // literal is split before each digit because \0 followed by 1 would be read as one octal escape,
  // and the length is given because the bytes contain zeros.
  EXPECT_EQ(page4.substr(0xFE9, 23), std::string("\x01\x00"
                                                 "A\0B\0C\0-\0"
                                                 "1\0"
                                                 "2\0"
                                                 "3\0"
                                                 "\x10\x00\x02\x00\x01\x00\x01",
                                                 23));
}

TEST(ReadLicenceNumbers, Access97Files) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  TempDir tmp;
  // Seven 2 KiB pages: no whole number of 4 KiB pages.
  const std::string small = tmp / "klein/hypdatabase.mdb";
  // The NULL between two texts has to keep its place in the result, as an empty item between two
  // separators.
  test::WriteJet(small,
                 {Jet4Table{"INSTELLINGENPAKKET",
                            {{"LicentieNummer", 50}},
                            {{"A-1"}, {"M\xC3\xBCller"}, {std::nullopt}, {"Z"}}},
                  Jet4Table{"Leeg", {{"X", 5}}, {}}},
                 test::JetVersion::Jet3);
  ASSERT_EQ(fs::file_size(small), 7u * 2048);
  EXPECT_EQ(ReadLicenceNumbers(tmp / "klein"), "A-1, M\xC3\xBCller, , Z");

  const auto licences = test::ManyLicences();
  test::WriteLicenceDatabase(tmp / "veel/hypdatabase.mdb", licences, test::JetVersion::Jet3);
  // The expected text is joined by hand in row order. Each entry is dereferenced, so the list may
  // hold no NULL.
  std::string all;
  for (const auto& l : licences) all += (all.empty() ? "" : ", ") + *l;
  EXPECT_EQ(ReadLicenceNumbers(tmp / "veel"), all);
}

TEST(ReadLicenceNumbers, RowsInOrderJoined) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  TempDir tmp;
  struct Case {
    const char* name;
    std::vector<Jet4Value> rows;
    const char* text;
  } cases[] = {
      {"drie", {"ABC-123", "M\xC3\xBCller", "Q-9"}, "ABC-123, M\xC3\xBCller, Q-9"},
      {"een", {"LIC-1"}, "LIC-1"},
      {"leeg", {}, ""},
      {"null", {"A", std::nullopt, "C"}, "A, , C"},
  };
  // Each case has its own folder, read with and without a trailing slash; both must give the same
  // text. A table without rows gives empty text, not an error.
  for (const auto& c : cases) {
    const std::string folder = tmp / c.name;
    test::WriteLicenceDatabase(folder + "/hypdatabase.mdb", c.rows);
    EXPECT_EQ(ReadLicenceNumbers(folder), c.text) << c.name;
    EXPECT_EQ(ReadLicenceNumbers(folder + "/"), c.text) << c.name;
  }
}

TEST(ReadLicenceNumbers, FileFoundInAnyLetterCase) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  TempDir tmp;
  const std::string data = test::MakeDataFolder(tmp / "Data", [] {
    test::DataFolderSpec s;
    s.licences = {"K-1", "K-2"};
    return s;
  }());
  EXPECT_EQ(ReadLicenceNumbers(data + "Database"), "K-1, K-2");  // HypDatabase.mdb on disk
  // The file is renamed first, while its folder still has the name used in this path. After both
  // renames the request still says Database, so the folder's own name has to be matched without
  // regard to case too.
  fs::rename(data + "Database/HypDatabase.mdb", data + "Database/HYPDATABASE.MDB");
  fs::rename(data + "Database", data + "DATABASE");
  EXPECT_EQ(ReadLicenceNumbers(data + "Database"), "K-1, K-2");
}

// Needs no driver, so it is not skipped: the reader's path points at nothing, and an attempt to
// start it would raise an error instead of giving empty text.
TEST(ReadLicenceNumbers, AbsentFileGivesEmptyTextWithoutTheReader) {
  TempDir tmp;
  fs::create_directories(tmp / "Database");
  fs::create_directories(tmp / "Map/hypdatabase.mdb");  // a folder of that name is no file
  test::ScopedEnv noReader("DRAK_MDB_READER", tmp / "bestaat-niet");
  EXPECT_EQ(ReadLicenceNumbers(tmp / "Database"), "");
  EXPECT_EQ(ReadLicenceNumbers(tmp / "Map"), "");
  EXPECT_EQ(ReadLicenceNumbers(tmp / "Ontbreekt"), "");
}

TEST(ReadLicenceNumbers, DamagedAndForeignFilesGiveClearErrors) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  TempDir tmp;
  struct Case {
    const char* name;
    Jet4Damage damage;
    const char* words;
  } cases[] = {
      {"afgekapt", Jet4Damage::Truncated, "beschadigd"},
      {"lege-map", Jet4Damage::ZeroLengthUsageMap, "beschadigd"},
      {"nullen", Jet4Damage::AllZero, "Jet 4"},
      {"leeg", Jet4Damage::Empty, "Jet 4"},
      {"tekst", Jet4Damage::TextFile, "geen Access-database"},
      {"jet3-kop", Jet4Damage::Jet3Header, "beschadigd"},
  };
  // Only a fragment of each message is compared, so the rest of the wording is free to change. Jet
  // 3 is a version that can be read, so a file with just its header is expected to be reported as
  // damaged, not as an unknown format.
  for (const auto& c : cases) {
    const std::string folder = tmp / c.name;
    test::WriteDamagedJet4(folder + "/HypDatabase.mdb", c.damage);
    const std::string message = ErrorOf(folder);
    EXPECT_NE(message.find(c.words), std::string::npos) << c.name << ": " << message;
  }
}

TEST(ReadLicenceNumbers, MissingTableOrField) {
  if (!test::DatabaseDriverInstalled()) GTEST_SKIP() << "no driver for the product's databases";
  TempDir tmp;
  // Each file differs from a good one in one name only, so each error has a single cause. Licentie
  // is the beginning of LicentieNummer, which shows that a partial match of the field name is not
  // accepted.
  test::WriteJet4Table(tmp / "tabel/hypdatabase.mdb", "ANDERS", {"LicentieNummer"}, {{"x"}});
  test::WriteJet4Table(tmp / "veld/hypdatabase.mdb", "INSTELLINGENPAKKET", {"Licentie"}, {{"x"}});
  EXPECT_NE(ErrorOf(tmp / "tabel").find("geen tabel INSTELLINGENPAKKET"), std::string::npos);
  EXPECT_NE(ErrorOf(tmp / "veld").find("geen veld LicentieNummer"), std::string::npos);
}

}  // namespace
}  // namespace drak
