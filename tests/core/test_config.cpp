// The configuration file: created with the defaults when absent; a damaged or incomplete file
// gives the defaults for what is wrong and a warning, never an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Config.h"
#include "core/ini/ProfileFile.h"
#include "support/TempDir.h"

namespace drak {
namespace {

// Runs LoadConfig on ini files in temporary folders and compares the three settings and the
// warning it returns. A default-constructed TConfig supplies the expected fallbacks. An absent
// file is written and then loaded again, existing files are read with parts missing or damaged,
// and a path whose folder cannot be made still has to give usable settings. Trouble is reported
// through the warning text alone, so the tests check it next to the values.
const TConfig kDefaults;

TEST(Config, AbsentFileIsCreatedWithTheDefaultsAndReadBackTheSame) {
  test::TempDir dir;
  // Neither nieuw nor nieuw/drak exists yet, so LoadConfig has to make both folders before it can
  // write the file.
  const std::string path = dir / "nieuw/drak/drak.ini";
  const TConfig first = LoadConfig(path);
  EXPECT_EQ(first.warning, "");
  EXPECT_EQ(first.passwordPrefix, "Wendakor#58!");
  EXPECT_EQ(first.faqAddress, kDefaults.faqAddress);
  EXPECT_EQ(first.installerAddress, kDefaults.installerAddress);
  ASSERT_TRUE(std::filesystem::exists(path));
  // Read with the profile reader instead of LoadConfig, which shows that the values stand in the
  // file itself.
  EXPECT_EQ(ini::ReadProfileString(path, "DRAK", "WachtwoordPrefix"), "Wendakor#58!");
  EXPECT_EQ(ini::ReadProfileString(path, "DRAK", "FaqAdres"), kDefaults.faqAddress);
  EXPECT_EQ(ini::ReadProfileString(path, "DRAK", "InstallerAdres"), kDefaults.installerAddress);

  const TConfig again = LoadConfig(path);
  EXPECT_EQ(again.warning, "");
  EXPECT_EQ(again.passwordPrefix, first.passwordPrefix);
}

TEST(Config, FileValuesAreUsedAndWhatIsMissingOrDamagedFallsBackWithAWarning) {
  const struct {
    const char* what;
    // A std::string because one case holds NUL bytes: its explicit length of 36 keeps the text
    // after the NUL at offset 30 and takes in the literal's closing NUL too.
    std::string content;
    std::string prefix, faq, installer;
    // One piece of text to look for, even when more is wrong: the case with another section lacks
    // all three keys and looks just for WachtwoordPrefix.
    const char* warningMentions;  // nullptr: no warning
  } cases[] = {
      {"complete",
       "[DRAK]\r\nWachtwoordPrefix=Ander#1\r\nFaqAdres=https://a.nl/faq\r\n"
       "InstallerAdres=https://a.nl/inst\r\n",
       "Ander#1", "https://a.nl/faq", "https://a.nl/inst", nullptr},
      {"one key missing",
       "[DRAK]\r\nWachtwoordPrefix=Ander#1\r\nInstallerAdres=https://a.nl/inst\r\n", "Ander#1",
       kDefaults.faqAddress, "https://a.nl/inst", "FaqAdres"},
      {"an empty value",
       "[DRAK]\nWachtwoordPrefix=\nFaqAdres=https://a.nl/faq\nInstallerAdres=https://a.nl/i\n",
       kDefaults.passwordPrefix, "https://a.nl/faq", "https://a.nl/i", "WachtwoordPrefix"},
      {"another section", "[Anders]\r\nWachtwoordPrefix=Ander#1\r\n", kDefaults.passwordPrefix,
       kDefaults.faqAddress, kDefaults.installerAddress, "WachtwoordPrefix"},
      {"not an ini file at all", "\x89PNG\r\n\x1a\n garbage = ]]] [[[", kDefaults.passwordPrefix,
       kDefaults.faqAddress, kDefaults.installerAddress, "InstallerAdres"},
      {"binary with NUL bytes", std::string("[DRAK]\r\nWachtwoordPrefix=Ander\0#1\r\n", 36),
       kDefaults.passwordPrefix, kDefaults.faqAddress, kDefaults.installerAddress, "beschadigd"},
      {"empty file", "", kDefaults.passwordPrefix, kDefaults.faqAddress, kDefaults.installerAddress,
       "ontbreekt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir / "drak.ini";
    test::WriteFile(path, c.content);
    // Declared outside the macro, which runs its statement in a block of its own; a variable
    // declared there would be gone before the checks.
    TConfig cfg;
    ASSERT_NO_THROW(cfg = LoadConfig(path));
    EXPECT_EQ(cfg.passwordPrefix, c.prefix);
    EXPECT_EQ(cfg.faqAddress, c.faq);
    EXPECT_EQ(cfg.installerAddress, c.installer);
    if (c.warningMentions) {
      EXPECT_NE(cfg.warning.find(c.warningMentions), std::string::npos) << cfg.warning;
    } else {
      EXPECT_EQ(cfg.warning, "");
    }
    // A file that exists is never rewritten.
    EXPECT_EQ(test::ReadFile(path), c.content);
  }
}

TEST(Config, AFolderThatCannotBeMadeGivesTheDefaultsAndAWarning) {
  test::TempDir dir;
  // The configuration folder cannot be made: a file stands where its parent should be.
  test::WriteFile(dir / "bestand", "x");
  TConfig cfg;
  ASSERT_NO_THROW(cfg = LoadConfig(dir / "bestand/drak/drak.ini"));
  EXPECT_EQ(cfg.passwordPrefix, kDefaults.passwordPrefix);
  EXPECT_FALSE(cfg.warning.empty());
}

}  // namespace
}  // namespace drak
