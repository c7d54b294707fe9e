// Restore points of files with mode bits and old times, links in the target, and copies
// across file systems. Linux only: the mode bits, times and links are set with chmod(),
// utimensat() and symlink(), and the second file system is a tmpfs.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "RestorePointFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::restorepoint;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A restore keeps the files it replaces (hard links, under the names as they are on disk) and
// lists the ones it creates; undoing it gives back every file byte for byte with its mode and
// time, removes what the restore created, and the point with it.
TEST_F(RestorePointTest, RestoreThenUndoGivesEverythingBack) {
  const std::string brief = target + "Rapport/Uitvoer/Klant/brief.pdf";
  WriteFile(brief, "oude brief");
  chmod(brief.c_str(), 0640);
  const timespec times[2] = {{0, UTIME_OMIT}, {1600000001, 500}};
  utimensat(AT_FDCWD, brief.c_str(), times, 0);
  const auto before = TreeOf(target, true);
  const struct stat oldDatabase = StatOf(target + "Database/HypDatabase.mdb");
  const struct stat oldBrief = StatOf(brief);
  WriteArchive({{"Database/HypDatabase.mdb", "nieuwe database"},
                {"UITVOER/klant/BRIEF.PDF", "nieuwe brief"},
                {"Uitvoer/Nieuw/Diep/x.pdf", "nieuw document"},
                {"Database/Extra.mdb", "nieuwe database erbij"}});

  ASSERT_TRUE(Run()) << ErrorLine();

  const std::string point = PointFolder("2024-05-01 12.30.45");
  ASSERT_GE(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[sink.lines.size() - 2], "De vervangen bestanden zijn bewaard in " + point);
  EXPECT_EQ(sink.lines.back(), "Herstel voltooid!");
  EXPECT_EQ(globals.GetStringItem("RestorePointFolder"), point);
  EXPECT_EQ(ListRestorePoints(target), std::vector<std::string>{"2024-05-01 12.30.45"});
  EXPECT_EQ(ReadFile(brief), "nieuwe brief");
  // The point holds the old versions and its list, nothing of what the restore created.
  auto kept = TreeOf(point);
  EXPECT_EQ(kept.erase("herstelpunt.txt"), 1u);
  EXPECT_EQ(kept, (std::map<std::string, std::string>{
                      {"Database/", ""},
                      {"Database/HypDatabase.mdb", before.at("Database/HypDatabase.mdb")},
                      {"Rapport/", ""},
                      {"Rapport/Uitvoer/", ""},
                      {"Rapport/Uitvoer/Klant/", ""},
                      {"Rapport/Uitvoer/Klant/brief.pdf", "oude brief"}}));
  EXPECT_EQ(StatOf(point + "Database/HypDatabase.mdb").st_ino, oldDatabase.st_ino);

  EXPECT_EQ(Undo(), "2024-05-01 12.30.45");

  EXPECT_EQ(ChangedPaths(before, TreeOf(target)), "");
  const struct stat back = StatOf(brief);
  EXPECT_EQ(back.st_mode, oldBrief.st_mode);
  EXPECT_EQ(back.st_mtim.tv_sec, oldBrief.st_mtim.tv_sec);
  EXPECT_EQ(back.st_mtim.tv_nsec, oldBrief.st_mtim.tv_nsec);
  EXPECT_TRUE(Logged(" Teruggezet: Database/HypDatabase.mdb"));
  EXPECT_TRUE(Logged(" Teruggezet: Rapport/Uitvoer/Klant/brief.pdf"));
  EXPECT_TRUE(Logged(" Verwijderd: Rapport/Uitvoer/Nieuw/Diep/x.pdf"));
  EXPECT_TRUE(Logged(" Verwijderd: Database/Extra.mdb"));
  // What the undo replaced is in a point of its own.
  EXPECT_EQ(ListRestorePoints(target), std::vector<std::string>{"2024-05-01 12.30.46"});
}

// A file on another file system (the user's Rapport folder on another disk) is copied into the
// point, with its time, and put back through the link.
TEST_F(RestorePointTest, CopiesWhatLiesOnAnotherFileSystem) {
  std::string other = "/dev/shm/drak-test-XXXXXX";
  if (!mkdtemp(other.data())) GTEST_SKIP() << "no second file system";
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{other};
  if (StatOf(other).st_dev == StatOf(target).st_dev) GTEST_SKIP() << "no second file system";
  WriteFile(target + "Rapport/Uitvoer/brief.pdf", "oude brief");
  fs::copy(target + "Rapport", other + "/Rapport",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(target + "Rapport");
  fs::create_directory_symlink(other + "/Rapport", target + "Rapport");
  const struct stat oldBrief = StatOf(other + "/Rapport/Uitvoer/brief.pdf");
  WriteArchive({{"Uitvoer/brief.pdf", "nieuwe brief"}});

  ASSERT_TRUE(Run()) << ErrorLine();

  const std::string kept = PointFolder("2024-05-01 12.30.45") + "Rapport/Uitvoer/brief.pdf";
  const struct stat copy = StatOf(kept);
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_NE(copy.st_dev, oldBrief.st_dev);
  EXPECT_EQ(copy.st_mtim.tv_sec, oldBrief.st_mtim.tv_sec);
  EXPECT_EQ(ReadFile(kept), "oude brief");
  EXPECT_EQ(ReadFile(other + "/Rapport/Uitvoer/brief.pdf"), "nieuwe brief");

  Undo();

  EXPECT_EQ(ReadFile(other + "/Rapport/Uitvoer/brief.pdf"), "oude brief");
  EXPECT_TRUE(fs::is_symlink(target + "Rapport"));
}

}  // namespace
}  // namespace drak::test
