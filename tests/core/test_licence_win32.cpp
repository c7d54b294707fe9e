// The licence reader on Windows, where the helper reads through the Access ODBC driver and
// gets its arguments from the UTF-16 command line. Windows only: neither exists elsewhere.
// Where the driver cannot take the name, the answer is a clear error that names the file.
#include <gtest/gtest.h>

#include <string>

#include "core/Errors.h"
#include "core/install/Licence.h"
#include "support/Jet4Writer.h"
#include "support/TempDir.h"

namespace drak {
namespace {

using test::TempDir;

TEST(ReadLicenceNumbersOnWindows, TheDriverReadsTheFileOrItsAbsenceIsSaid) {
  TempDir tmp;
  // A folder name the ANSI code page cannot hold, with the characters that would end a
  // connection string's value and add attributes of their own.
  const std::string folder = tmp /
                             "\xC5\x81\xC3\xB3"
                             "d\xC5\xBA;DBQ=x}";
  test::WriteFile(
      folder + "\\HypDatabase.mdb",
      test::JetBytes(
          {test::Jet4Table{"INSTELLINGENPAKKET", {{"LicentieNummer", 50}}, {{"K-1"}, {"K-2"}}}},
          test::JetVersion::Jet4));
  try {
    EXPECT_EQ(ReadLicenceNumbers(folder), "K-1, K-2");
  } catch (const EDatabaseError& e) {
    // The file reached the driver's turn: the name came through whole, and the header and
    // size checks before the driver passed it.
    // Without the driver that is the message about it; mdbtools' ODBC driver, the Access driver
    // of the tests under Wine, takes neither a value in braces nor a name outside the ANSI code
    // page (the driver manager hands an ANSI driver the name in that code page) and cannot open
    // the file.
    const std::string message = e.what();
    EXPECT_NE(message.find(folder + "\\HypDatabase.mdb"), std::string::npos) << message;
    const bool noDriver = message.find(
                              "ODBC-stuurprogramma \"Microsoft Access Driver (*.mdb)\" "
                              "is niet ge\xC3\xAFnstalleerd") != std::string::npos;
    const bool notOpened = message.find("kan niet worden geopend") != std::string::npos;
    EXPECT_TRUE(noDriver || notOpened) << message;
  }
}

}  // namespace
}  // namespace drak
