// The profile-file writer and reader: created with the first value, keys replaced in place,
// other lines kept, Windows-1252 bytes, odd lines skipped.
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/ini/ProfileFile.h"
#include "support/TempDir.h"

namespace drak::ini {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ProfileFile, CreatedWithFirstValueThenReplacedInPlace) {
  TempDir tmp;
  const std::string f = tmp / "DRAK.ini";
  WriteProfileString(f, "DRAK", "ComputerName", "KANTOOR-PC");
  // The writer ends its lines with CR LF, and the header comes before the key because the section
  // did not exist yet.
  EXPECT_EQ(ReadFile(f), "[DRAK]\r\nComputerName=KANTOOR-PC\r\n");
  WriteProfileString(f, "DRAK", "LicentieCode", "ABC-123");
  WriteProfileString(f, "drak", "ComputerName", "THUIS");  // section found ignoring case
  // ComputerName keeps its place before LicentieCode, and the header keeps its capitals although
  // the last write said "drak".
  EXPECT_EQ(ReadFile(f), "[DRAK]\r\nComputerName=THUIS\r\nLicentieCode=ABC-123\r\n");
  EXPECT_EQ(ReadProfileString(f, "DRAK", "COMPUTERNAME"), "THUIS");
  EXPECT_NO_THROW(FlushProfileFile(f));  // Windows flushes only through a handle that may write
}

TEST(ProfileFile, OtherLinesAndSectionsKept) {
  TempDir tmp;
  const std::string f = tmp / "a.ini";
  // The blank line after A=1 and the missing line break after Z=3 are deliberate: B must land
  // before the blank line, and Z=3 must get a CR LF before [Nieuw] is appended.
  WriteFile(f, "; commentaar\r\n[Eerste]\r\nA=1\r\n\r\n[DRAK]\r\nX=oud\r\nY=2\r\n[Laatste]\r\nZ=3");
  WriteProfileString(f, "DRAK", "X", "nieuw");
  WriteProfileString(f, "Eerste", "B", "toegevoegd");
  WriteProfileString(f, "Nieuw", "K", "v");
  EXPECT_EQ(ReadFile(f),
            "; commentaar\r\n[Eerste]\r\nA=1\r\nB=toegevoegd\r\n\r\n[DRAK]\r\nX=nieuw\r\nY=2\r\n"
            "[Laatste]\r\nZ=3\r\n[Nieuw]\r\nK=v\r\n");
}

TEST(ProfileFile, Windows1252BytesBothWays) {
  TempDir tmp;
  const std::string f = tmp / "a.ini";
  WriteProfileString(f, "DRAK", "Naam", "M\xC3\xBCller \xE2\x82\xAC");  // Müller €
  // UTF-8 goes in and single bytes come out: C3 BC becomes FC and E2 82 AC becomes 80.
  EXPECT_EQ(ReadFile(f), "[DRAK]\r\nNaam=M\xFCller \x80\r\n");
  EXPECT_EQ(ReadProfileString(f, "DRAK", "Naam"), "M\xC3\xBCller \xE2\x82\xAC");
}

TEST(ProfileFile, ReadingSkipsOddLinesAndHandlesMissingParts) {
  TempDir tmp;
  const std::string f = tmp / "a.ini";
  // The unclosed [DRAK must not count as the section, or the search could end at [Ander] without a
  // value; FOUT would show that section names were ignored.
  WriteFile(f,
            "zomaar tekst\n[DRAK\n=zonder sleutel\n[Ander]\nComputerName=FOUT\n"
            "[ DRAK ]\ngeen gelijkteken\n  ComputerName  =  \"PC 1\"  \nLeeg=\n");
  // Spaces around the section name, key and value are dropped, then the quotes; the space inside
  // them stays.
  EXPECT_EQ(ReadProfileString(f, "DRAK", "ComputerName"), "PC 1");
  // A key that is present but empty gives "", not the default.
  EXPECT_EQ(ReadProfileString(f, "DRAK", "Leeg", "standaard"), "");
  EXPECT_EQ(ReadProfileString(f, "DRAK", "Ontbreekt", "standaard"), "standaard");
  EXPECT_EQ(ReadProfileString(f, "Geen", "ComputerName", "x"), "x");
  EXPECT_EQ(ReadProfileString(tmp / "ontbreekt.ini", "DRAK", "A", "x"), "x");
}

TEST(ProfileFile, LineBreakInValueStaysOneLine) {
  TempDir tmp;
  const std::string f = tmp / "a.ini";
  // Written raw, this value would add a second [DRAK] header and a ComputerName line of its own.
  WriteProfileString(f, "DRAK", "LicentieCode", "A\r\n[DRAK]\r\nComputerName=VALS");
  WriteProfileString(f, "DRAK", "ComputerName", "ECHT");
  EXPECT_EQ(ReadProfileString(f, "DRAK", "ComputerName"), "ECHT");
  // CR and LF each become one space, hence two per line break.
  EXPECT_EQ(ReadProfileString(f, "DRAK", "LicentieCode"), "A  [DRAK]  ComputerName=VALS");
}

TEST(ProfileFile, UnwritableFileNamesTheFile) {
  TempDir tmp;
  // The test never creates geen-map, so the file cannot be created either.
  const std::string f = tmp / "geen-map/DRAK.ini";
  try {
    WriteProfileString(f, "DRAK", "A", "1");
    FAIL() << "no error";
  } catch (const EIniFileError& e) {
    EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
  }
  EXPECT_THROW(FlushProfileFile(f), EIniFileError);
}

}  // namespace
}  // namespace drak::ini
