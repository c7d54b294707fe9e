// A restore plan is checked as a whole before anything is written.
#include "RestoreSafetyFixture.h"
#include "platform/File.h"
#include "platform/Names.h"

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
      ASSERT_TRUE(platform::ReadWholeFile(Native(target + "Rapport/" + last), restored));
      EXPECT_EQ(restored, "inhoud van " + last.substr(0, 20));
      ASSERT_TRUE(platform::RemoveTree(target + "Rapport" + platform::PathDelim + "Uitvoer"));
      ASSERT_TRUE(platform::RemoveTree(target + kRestorePointsFolder));
    }
  }
}

// Two documents that land on one file (names that differ in letter case only, as Windows
// compares them, accents included, or one name twice) are both restored: the later under the
// first free numbered form of its own name, with a line in the log. A restore of the same
// archive again gives the same files, and databases keep the later-entry-wins rule.
TEST_F(RestoreFixture, DocumentsOfOneNameAreBothKept) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;             // below Uitvoer/, content "<n>" for the n-th
    std::map<std::string, std::string> restored;  // below Rapport/Uitvoer/
    std::size_t renamed;                          // lines in the log
  };
  const Case cases[] = {
      {"letter case differs",
       {"Klant/Advies.txt", "Klant/advies.txt"},
       {{"Klant/Advies.txt", "1"}, {"Klant/advies (2).txt", "2"}},
       1},
      {"the same name three times",
       {"Klant/brief.doc", "Klant/brief.doc", "Klant/brief.doc"},
       {{"Klant/brief.doc", "1"}, {"Klant/brief (2).doc", "2"}, {"Klant/brief (3).doc", "3"}},
       2},
      {"accented letters in another case",
       {"Klant/caf\xC3\xA9.txt", "Klant/CAF\xC3\x89.txt"},
       {{"Klant/caf\xC3\xA9.txt", "1"}, {"Klant/CAF\xC3\x89 (2).txt", "2"}},
       1},
      {"folders of one name in another case",
       {"Klant/notitie", "KLANT/Notitie"},
       {{"Klant/notitie", "1"}, {"Klant/Notitie (2)", "2"}},
       1},
      {"a numbered name taken by the archive itself",
       {"a.txt", "a (2).txt", "A.TXT"},
       {{"a.txt", "1"}, {"a (2).txt", "2"}, {"A (3).TXT", "3"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZipFixtureEntry> entries = {{"Database/Info.mdb", "eerste"},
                                            {"DATABASE/Oud/INFO.MDB", "tweede"}};
    // The archive writer takes no name twice: a repeated name is written with a stand-in of
    // the same length ("UitvoAr/", "UitvoBr/", ...) that is then put right in the bytes.
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, std::string>> standIns;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      std::string name = "Uitvoer/" + c.entries[i];
      if (const int n = seen[name]++; n > 0) {
        const std::string standIn =
            "Uitvo" + std::string(1, static_cast<char>('A' + n)) + "r/" + c.entries[i];
        standIns.push_back({standIn, name});
        name = standIn;
      }
      entries.push_back({name, std::to_string(i + 1)});
    }
    WriteArchive(entries);
    std::string bytes = ReadFile(ArchivePath());
    for (const auto& [standIn, name] : standIns)
      for (std::size_t at; (at = bytes.find(standIn)) != std::string::npos;)
        bytes.replace(at, standIn.size(), name);
    WriteFile(ArchivePath(), bytes);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(Run()) << ErrorLine();
      std::map<std::string, std::string> restored;
      for (const auto& [rel, bytes] : TreeOf(target + "Rapport/Uitvoer"))
        if (rel.back() != '/') restored[rel] = bytes;
      EXPECT_EQ(restored, c.restored) << "round " << round + 1;
      EXPECT_EQ(ReadFile(target + "Database/Info.mdb"), "tweede");
      const auto renamed = std::count_if(sink.lines.begin(), sink.lines.end(), [](auto& l) {
        return l.find("staat meer dan eens in de backup en wordt ook hersteld als") !=
               std::string::npos;
      });
      EXPECT_EQ(static_cast<std::size_t>(renamed), c.renamed);
    }
    ASSERT_TRUE(platform::RemoveTree(target + "Rapport" + platform::PathDelim + "Uitvoer"));
    ASSERT_TRUE(platform::RemoveTree(target + kRestorePointsFolder));
  }
}

// Names that Windows refuses (a device name, a trailing dot or blank, a character Windows
// keeps for itself) are told apart by the rules of Windows names on every system.
TEST(WindowsNames, Rules) {
  for (const char* name :
       {"aux.txt",  "AUX", "con",  "Nul.doc",    "com1",    "LPT9.txt", "CONIN$", "COM\xC2\xB9",
        "aux .txt", "x.",  "x ",   "brief?.doc", "a<b",     "a>b",      "a:b",    "a\"b",
        "a|b",      "a*b", "a\\b", "a/b",        "tab\tin", ""})
    EXPECT_FALSE(platform::IsWindowsName(name)) << name;
  for (const char* name : {"aux1.txt", "console.txt", "com10", "COM0", "lpt", "x.y", ".profiel",
                           "Jansen B.V", "caf\xC3\xA9.txt", "brief (2).doc", "a..b", "nul_x"})
    EXPECT_TRUE(platform::IsWindowsName(name)) << name;
}

}  // namespace
}  // namespace drak::test
