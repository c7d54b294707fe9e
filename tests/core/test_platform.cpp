// The platform layer: Windows-1252, system ODBC data sources as the fixture sets them up (an
// odbc.ini on Linux, the registry on Windows), names found ignoring case.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "platform/Platform.h"

namespace drak::platform {
namespace {

using test::OdbcDsn;
using test::OdbcFixture;
using test::TempDir;

TEST(Windows1252, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(byte)), byte) << "byte " << b;
  }
}

TEST(Windows1252, KnownCharactersAndTheQuestionMarkRule) {
  struct Case {
    const char* utf8;
    const char* bytes;
  } cases[] = {
      {"Wendakor#58!", "Wendakor#58!"},
      {"M\xC3\xBCller", "M\xFCller"},  // ü
      {"\xE2\x82\xAC"
       "5",
       "\x80"
       "5"},  // €
      {"\xE2\x80\x9C"
       "x"
       "\xE2\x80\x9D",
       "\x93x\x94"},  // curly quotes
      {"\xC5\x81"
       "\xC3\xB3"
       "d\xC5\xBA",
       "?\xF3"
       "d?"},                     // Łódź: Ł and ź are not in the code page
      {"\xF0\x9F\x98\x80", "?"},  // outside the BMP
      {"a\xFF"
       "b",
       "a?b"},  // a broken UTF-8 byte
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

TEST(Utf8, OnlyWellFormedTextCountsAsUtf8) {
  struct Case {
    const char* text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"Rapport 2024.doc", true},
      {"M\xC3\xBCller", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},   // outside the BMP
      {"caf\xE9", false},           // Windows-1252 e acute
      {"M\xC3", false},             // cut off
      {"\x80x", false},             // a continuation byte alone
      {"\xC0\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

TEST(Odbc, SystemDataSourcesAndTheirValues) {
  TempDir tmp;
  OdbcFixture odbc(tmp.path(), {{"KantoorHYPDATABASE", "Microsoft Access Driver (*.mdb)",
                                 "D:\\Kantoor\\Data\\Database\\HypDatabase.mdb"},
                                {"Zonder", "SQL Server", std::nullopt},
                                {"Los", "Microsoft Access Driver (*.mdb)", std::nullopt, false}});
  const auto sources = OdbcSystemDataSources();
  ASSERT_TRUE(sources.has_value());
  // By name: the registry gives them in an order of its own (Wine's is sorted by name).
  std::map<std::string, std::string> drivers;
  for (const auto& source : *sources) drivers[source.name] = source.driver;
  EXPECT_EQ(drivers, (std::map<std::string, std::string>{
                         {"KantoorHYPDATABASE", "Microsoft Access Driver (*.mdb)"},
                         {"Zonder", "SQL Server"},
                         {"Los", "Microsoft Access Driver (*.mdb)"}}));

  EXPECT_EQ(OdbcDataSourceValue("KantoorHYPDATABASE", "DBQ"),
            "D:\\Kantoor\\Data\\Database\\HypDatabase.mdb");
  EXPECT_EQ(OdbcDataSourceValue("Zonder", "DBQ"), "");  // section without the value
  EXPECT_EQ(OdbcDataSourceValue("Los", "DBQ"), std::nullopt);
  EXPECT_EQ(OdbcDataSourceValue("Bestaatniet", "DBQ"), std::nullopt);
}

TEST(FindNameIgnoringCase, PrefersExactThenAnyCase) {
  TempDir tmp;
  test::WriteFile(tmp / "HypDatabase.mdb", "a");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "hypdatabase.mdb"), "HypDatabase.mdb");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "HYPDATABASE.MDB"), "HypDatabase.mdb");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "Info.mdb"), std::nullopt);
  EXPECT_EQ(FindNameIgnoringCase(tmp / "ontbreekt", "x"), std::nullopt);
}

}  // namespace
}  // namespace drak::platform
