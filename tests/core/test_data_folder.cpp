// Data folders: the layout test, the folder rules of a typed folder, listing and measuring.
#include "DataFolderTestHelpers.h"

namespace drak {
namespace {

using namespace drak::datafoldertest;
using test::DataFolderSpec;
using test::MakeDataFolder;
using test::Native;
using test::TempDir;
using test::WriteFile;

// Builds small folder trees in temporary folders and checks how data folders are recognised, found
// from a typed path, listed and measured. The flag of IsDataFolder, ResolveDataFolder and
// ValidateDataFolder decides whether the folders alone are enough or the databases must be there
// as well. ListFiles and MeasureFolder have to see the same entries, so the count of one is
// checked against the list of the other. Expected paths go through Native, since the results use
// the platform's own delimiter.
TEST(IsDataFolder, LayoutTable) {
  TempDir tmp;
  DataFolderSpec noRapport;
  noRapport.rapport = false;
  DataFolderSpec lowerCase;  // how a copy from a case-blind file system may spell it
  lowerCase.hypDatabaseName = "hypdatabase.mdb";
  struct Case {
    const char* name;
    DataFolderSpec shape;
    bool full, foldersOnly;
  } cases[] = {
      {"complete", DataFolderSpec::Complete(), true, true},
      {"folders-only", DataFolderSpec::FoldersOnly(), false, true},
      {"missing-layout", DataFolderSpec::MissingLayout(), false, false},
      {"missing-rapport", noRapport, false, false},
      {"lower-case-database", lowerCase, true, true},
  };
  for (const auto& c : cases) {
    const std::string d = MakeDataFolder(tmp / c.name, c.shape);
    EXPECT_EQ(IsDataFolder(d, false), c.full) << c.name;
    EXPECT_EQ(IsDataFolder(tmp / c.name, true), c.foldersOnly) << c.name;  // no delimiter
  }

  // Folder names in another letter case, and one database missing.
  const std::string upper = MakeDataFolder(tmp / "upper");
  // MakeDataFolder returns a path that ends in a delimiter, so names are appended to it directly.
  fs::rename(upper + "Layout", upper + "LAYOUT");
  EXPECT_TRUE(IsDataFolder(upper, false));
  // Without this one database the folder drops to the folders-only state: refused with false,
  // still accepted with true.
  fs::remove(upper + "Database/Info.mdb");
  EXPECT_FALSE(IsDataFolder(upper, false));
  EXPECT_TRUE(IsDataFolder(upper, true));

  // "Etc" present as a file, not a folder; a database present as a folder.
  const std::string odd = MakeDataFolder(tmp / "odd");
  // fs::remove deletes a folder only when it is empty, so this relies on Etc being made without
  // files.
  fs::remove(odd + "Etc");
  WriteFile(odd + "Etc", "x");
  EXPECT_FALSE(IsDataFolder(odd, true));
  const std::string dbFolder = MakeDataFolder(tmp / "dbfolder");
  fs::remove(dbFolder + "Database/KantoorDatabase.mdb");
  // The name still exists after this, so a test for mere existence would wrongly pass; the
  // database has to be a file.
  fs::create_directory(dbFolder + "Database/KantoorDatabase.mdb");
  EXPECT_FALSE(IsDataFolder(dbFolder, false));

  EXPECT_FALSE(IsDataFolder("", true));
  EXPECT_FALSE(IsDataFolder(tmp / "ontbreekt", true));
  // A folder inside a data folder is not a data folder itself; the search does not go upwards.
  EXPECT_FALSE(IsDataFolder(tmp / "complete/Etc", true));
}

TEST(ValidateDataFolder, DataBelowOrBeside) {
  TempDir tmp;
  const std::string data = MakeDataFolder(tmp / "Kantoor/Data", DataFolderSpec::FoldersOnly());
  fs::create_directories(tmp / "Kantoor/Bin");
  fs::create_directories(tmp / "Leeg");

  // Three typed paths lead to the same folder: Data itself, its parent Kantoor, and Bin, which
  // stands beside Data.
  EXPECT_EQ(ResolveDataFolder(tmp / "Kantoor/Data", true), data);
  EXPECT_EQ(ResolveDataFolder(tmp / "Kantoor", true), data);
  EXPECT_EQ(ResolveDataFolder(tmp / "Kantoor/Bin/", true), data);  // "Bin/../Data" made plain
  EXPECT_TRUE(ValidateDataFolder(tmp / "Kantoor/Bin", true));
  EXPECT_FALSE(ValidateDataFolder(tmp / "Kantoor/Bin", false));  // no databases
  EXPECT_FALSE(ValidateDataFolder(tmp / "Leeg", true));
  EXPECT_FALSE(ValidateDataFolder("", true));
  // When nothing fits, the result is an empty string, not the typed path.
  EXPECT_EQ(ResolveDataFolder(tmp / "Leeg", true), "");
}

TEST(ListFiles, ShowsTheHourglassAndPutsBackTheCursor) {
  TCursor cursor = TCursor::Default;
  std::vector<TCursor> seen;
  // The hooks replace the real cursor with a local variable and record each change in order.
  SetCursorHooks({[&] { return cursor; },
                  [&](TCursor c) {
                    cursor = c;
                    seen.push_back(c);
                  }});
  TempDir tmp;
  std::vector<std::string> list;
  ListFiles(tmp.path(), "*.*", true, list);
  // The hooks refer to cursor and seen, so they must be taken away before these locals go out of
  // scope.
  SetCursorHooks({});
  EXPECT_EQ(seen, (std::vector<TCursor>{TCursor::Hourglass, TCursor::Default}));
}

TEST(MeasureFolder, TotalsNewestAndEntryCount) {
  TempDir tmp;
  const std::string root = tmp / "r";
  WriteFile(root + "/een/a.bin", std::string(100, 'a'));
  WriteFile(root + "/twee/b.bin", std::string(200, 'b'));
  SetTime(root + "/een/a.bin", 1400000000);
  SetTime(root + "/twee/b.bin", 1418638745);
  // Later than both files, so newest would come out as 1500000000 if folders counted. It is set
  // after the files are written, because creating a file changes the time of its folder.
  SetTime(root + "/een", 1500000000);  // folder times do not count

  int calls = 0;
  const FolderMeasure m = MeasureFolder(root, [&] { ++calls; });
  EXPECT_EQ(m.totalSize, 300);
  ASSERT_TRUE(m.hasNewest);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(m.newest), 1418638745);
  // The count is every entry ListFiles collects, "." and ".." of each folder included.
  std::vector<std::string> list;
  ListFiles(root, "*.*", true, list);
  EXPECT_EQ(list.size(), 10u);  // r: . .. een twee; een: . .. a.bin; twee: . .. b.bin
  EXPECT_EQ(m.entryCount, 10);
  // The callback runs once for each entry counted, the dot entries included, and not once per
  // folder or file.
  EXPECT_EQ(calls, 10);

  // A missing folder is measured as empty without an error; hasNewest is false, so newest holds no
  // usable time.
  const FolderMeasure empty = MeasureFolder(tmp / "ontbreekt");
  EXPECT_EQ(empty.entryCount, 0);
  EXPECT_EQ(empty.totalSize, 0);
  EXPECT_FALSE(empty.hasNewest);
}

TEST(ListFiles, EntriesMaskAndRecursionRules) {
  TempDir tmp;
  const std::string root = tmp / "r";
  WriteFile(root + "/a.txt", "a");
  WriteFile(root + "/.verborgen", "h");
  WriteFile(root + "/Backup.ZIP", "z");
  WriteFile(root + "/sub/b.zip", "b");
  WriteFile(root + "/sub/diep/c.txt", "c");
  // Recycled and .git are listed themselves but not entered: weg.zip turns up neither in the full
  // list nor in the zip list.
  WriteFile(root + "/Recycled/weg.zip", "r");
  WriteFile(root + "/.git/weg.zip", "g");

  std::vector<std::string> all;
  ListFiles(root, "*.*", true, all);
  const std::string r = root + "/";
  // Both sides are sorted because the order within one folder is up to the file system. The mask
  // *.* also takes names without a dot, such as sub.
  EXPECT_EQ(Sorted(all), Sorted({Native(r + "."), Native(r + ".."), Native(r + "a.txt"),
                                 Native(r + ".verborgen"), Native(r + "Backup.ZIP"),
                                 Native(r + "sub"), Native(r + "Recycled"), Native(r + ".git"),
                                 Native(r + "sub/."), Native(r + "sub/.."), Native(r + "sub/b.zip"),
                                 Native(r + "sub/diep"), Native(r + "sub/diep/."),
                                 Native(r + "sub/diep/.."), Native(r + "sub/diep/c.txt")}));
  // Every entry of a folder comes before the entries of its sub-folders.
  const auto firstSub = std::find_if(all.begin(), all.end(), [&](const std::string& e) {
    return e.rfind(Native(r + "sub/"), 0) == 0;
  });
  // Only sub and what lies below it are entered here, so once the first such path appears, no
  // entry of the top folder may follow.
  EXPECT_TRUE(std::all_of(firstSub, all.end(), [&](const std::string& e) {
    return e.rfind(Native(r + "sub/"), 0) == 0;
  }));

  // The list starts with an entry to show that ListFiles appends and does not clear what the
  // caller passes in.
  std::vector<std::string> zips{"al"};
  // The closing delimiter of the root must not be doubled in the results. The mask ignores letter
  // case, and sub is entered although its own name does not match.
  ListFiles(Native(root + "/"), "*.zip", true, zips);
  EXPECT_EQ(Sorted(zips), Sorted({"al", Native(r + "Backup.ZIP"), Native(r + "sub/b.zip")}));

  std::vector<std::string> flat;
  // The file sub/diep/c.txt fits this mask too, so its absence shows that false keeps the listing
  // to the top folder.
  ListFiles(root, "?.txt", false, flat);
  EXPECT_EQ(flat, std::vector<std::string>{Native(r + "a.txt")});

  std::vector<std::string> none;
  ListFiles(tmp / "ontbreekt", "*.*", true, none);
  EXPECT_TRUE(none.empty());
}

TEST(GetFileInfo, FilesFoldersDotsAndMissing) {
  TempDir tmp;
  WriteFile(tmp / "f.bin", std::string(1234, 'x'));
  SetTime(tmp / "f.bin", 1418638745);
  fs::create_directories(tmp / "map");

  const FileInfo f = GetFileInfo(tmp / "f.bin");
  EXPECT_EQ(f.size, 1234);
  EXPECT_TRUE(f.hasTime);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(f.time), 1418638745);
  // Folders in any of these spellings and a missing path give the same answer, so size and hasTime
  // cannot tell them apart.
  for (const std::string& p :
       {tmp / "map", tmp / "map/", tmp / "map/.", tmp / "map/..", tmp / "ontbreekt"}) {
    const FileInfo i = GetFileInfo(p);
    EXPECT_EQ(i.size, 0) << p;
    EXPECT_FALSE(i.hasTime) << p;
  }
}

}  // namespace
}  // namespace drak
