// A restore plan is checked as a whole before anything is written.
#include "RestoreSafetyFixture.h"
#include "platform/File.h"

namespace drak::test {
namespace {

using namespace drak::test::restoresafety;

// Archives whose plan contradicts itself or exceeds the file system's limits are refused with
// one error line before the first folder is made: the database entry in front of the bad one
// is not restored and no folder appears. Names right at the limits are restored.
TEST_F(RestoreFixture, PlanIsCheckedAsAWhole) {
  const long nameMax = platform::NameLimit(target);
  const long pathMax = platform::PathLimit(target);
  ASSERT_GT(nameMax, 0);
  ASSERT_GT(pathMax, 0);
  // An Uitvoer path whose target path has exactly `length` bytes.
  auto pathOfLength = [&](long length) {
    const std::string base = target + "Rapport/";
    std::string rel = "Uitvoer";
    long left = length - static_cast<long>(base.size() + rel.size());
    while (left > 0) {
      const long part = std::min<long>(200, left - 1);
      rel += "/" + std::string(static_cast<std::size_t>(std::max<long>(part, 1)), 'd');
      left -= std::max<long>(part, 1) + 1;
    }
    EXPECT_EQ(static_cast<long>((base + rel).size()), length);
    return rel;
  };
  const std::string longName(static_cast<std::size_t>(nameMax), 'n');
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* errorClass;  // nullptr: restored
  };
  const Case cases[] = {
      {"file, then a folder of that name",
       {"Uitvoer/Klant", "Uitvoer/Klant/brief.pdf"},
       "EUnsafeEntryError"},
      {"folder, then a file of that name",
       {"Uitvoer/Klant/brief.pdf", "Uitvoer/Klant"},
       "EUnsafeEntryError"},
      {"letter case differs", {"Uitvoer/klant/a/b.pdf", "UITVOER/KLANT/A"}, "EUnsafeEntryError"},
      {"deeper down", {"Uitvoer/a/b/c", "Uitvoer/A/B/C/d.pdf"}, "EUnsafeEntryError"},
      {"name one byte too long", {"Uitvoer/" + longName + "x"}, "EInOutError"},
      {"folder name one byte too long", {"Uitvoer/" + longName + "x/a.pdf"}, "EInOutError"},
      {"path of 4,200 bytes", {pathOfLength(4200)}, "EInOutError"},
      {"path one byte too long", {pathOfLength(pathMax)}, "EInOutError"},
      {"name at the limit", {"Uitvoer/" + longName}, nullptr},
      {"path at the limit", {pathOfLength(pathMax - 1)}, nullptr},
      {"same file twice, letter case differs",
       {"Uitvoer/Klant/a.pdf", "uitvoer/KLANT/A.PDF"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZipFixtureEntry> entries = {{"Database/HypDatabase.mdb", "nieuw"},
                                            {"Uitvoer/Eerst/x.pdf", "eerst"}};
    for (const std::string& e : c.entries) entries.push_back({e, "inhoud van " + e.substr(0, 20)});
    WriteArchive(entries);
    const auto before = Snapshot();

    const bool ok = Run();

    if (c.errorClass) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ErrorLine().rfind(std::string("FOUT: [") + c.errorClass + "] ", 0), 0u)
          << ErrorLine();
      EXPECT_EQ(ChangedPaths(before, Snapshot()), "");
    } else {
      ASSERT_TRUE(ok) << ErrorLine();
      const std::string& last = c.entries.back();
      EXPECT_EQ(ReadFile(target + "Rapport/" + c.entries.front()),
                "inhoud van " + last.substr(0, 20));
      fs::remove_all(target + "Rapport/Uitvoer");
      fs::remove_all(target + kRestorePointsFolder);
    }
  }
}

}  // namespace
}  // namespace drak::test
