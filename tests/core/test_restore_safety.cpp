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
  // Longer than the limit in UTF-8 bytes, within it in UTF-16 units: only a file system that
  // counts bytes refuses it (Windows counts UTF-16 units).
  std::string wideName;
  for (long i = 0; i < nameMax / 2 + 1; ++i) wideName += "\xC3\xA9";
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
      // Beyond the limit of Linux; a Windows path with the long-path prefix holds it.
      {"path of 4,200 bytes", {pathOfLength(4200)}, pathMax <= 4200 ? "EInOutError" : nullptr},
      {"path one byte too long", {pathOfLength(pathMax)}, "EInOutError"},
      {"name at the limit", {"Uitvoer/" + longName}, nullptr},
      {"name of two-byte characters",
       {"Uitvoer/" + wideName},
       platform::NameLength(wideName) > nameMax ? "EInOutError" : nullptr},
      {"path at the limit", {pathOfLength(pathMax - 1)}, nullptr},
      {"same file twice, letter case differs",
       {"Uitvoer/Klant/a.pdf", "uitvoer/KLANT/A.PDF"},
       nullptr},
  };
  // Whether this system can hold the entry's file at all. Wine keeps Windows paths on a Linux
  // file system, which takes no path of more than 4,096 bytes whatever the Windows limit says;
  // a case that the system itself cannot hold says nothing about the plan.
  auto systemHolds = [&](const std::string& entry) {
    const std::string path = Native(target + "Rapport/" + entry);
    const bool held = platform::MakeFolders(path.substr(0, path.rfind(platform::PathDelim))) &&
                      platform::WriteWholeFile(path, "x");
    EXPECT_TRUE(platform::RemoveTree(Native(target + "Rapport/Uitvoer")));
    return held;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.errorClass && !systemHolds(c.entries.front())) {
      RecordProperty(std::string("path not held by the system: ") + c.name, 1);
      continue;
    }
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
      // Through the file layer, which reaches paths longer than the C runtime's.
      const std::string& last = c.entries.back();
      std::string restored;
      ASSERT_TRUE(
          platform::ReadWholeFile(Native(target + "Rapport/" + c.entries.front()), restored));
      EXPECT_EQ(restored, "inhoud van " + last.substr(0, 20));
      ASSERT_TRUE(platform::RemoveTree(target + "Rapport" + platform::PathDelim + "Uitvoer"));
      ASSERT_TRUE(platform::RemoveTree(target + kRestorePointsFolder));
    }
  }
}

}  // namespace
}  // namespace drak::test
