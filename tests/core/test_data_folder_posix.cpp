// Data folders with links in them, folders that cannot be read, files of 5 GiB, and the file
// information of links. Linux only: the links are made with symlink(), which Windows gives to
// administrators only, the unreadable folder with chmod() and a child of another user, the big
// file as a sparse file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DataFolderTestHelpers.h"

namespace drak {
namespace {

using namespace drak::datafoldertest;

TEST(ListFiles, ALinkToAFolderAboveIsListedButNotEntered) {
  TempDir tmp;
  const std::string root = tmp / "r";
  WriteFile(root + "/sub/b.zip", "b");
  fs::create_directory_symlink("..", root + "/sub/omhoog");
  std::vector<std::string> all;
  ListFiles(root, "*.*", true, all);
  const std::string r = root + "/";
  EXPECT_EQ(Sorted(all), Sorted({r + ".", r + "..", r + "sub", r + "sub/.", r + "sub/..",
                                 r + "sub/b.zip", r + "sub/omhoog"}));
}

TEST(GetFileInfo, ALinkToAFolderHasNoSizeOrTime) {
  TempDir tmp;
  fs::create_directories(tmp / "map");
  fs::create_directory_symlink(tmp / "map", tmp / "link");
  const FileInfo i = GetFileInfo(tmp / "link");
  EXPECT_EQ(i.size, 0);
  EXPECT_FALSE(i.hasTime);
}
using test::DataFolderSpec;
using test::MakeDataFolder;
using test::TempDir;
using test::WriteFile;

TEST(MeasureFolder, LinkedFoldersAreEnteredOncePerPathAndSizesAre64Bit) {
  TempDir tmp;
  const std::string root = tmp / "r";
  WriteFile(root + "/a/b/klein.txt", "12345");
  fs::create_directory_symlink(root, root + "/a/b/lus");  // back to the top
  fs::create_directory_symlink("..", root + "/a/omhoog");
  fs::create_symlink(root + "/a/b/klein.txt", root + "/a/naar-bestand");
  fs::create_symlink(root + "/weg", root + "/a/kapot");
  // Documents on another disk: entered, and a link from there back into the tree is not.
  WriteFile(tmp / "elders/x.bin", "1234567");
  fs::create_directories(tmp / "elders/sub");
  fs::create_directory_symlink(root + "/a", tmp / "elders/sub/terug");
  fs::create_directory_symlink(tmp / "elders", root + "/a/naar-elders");
  // A sparse file of 5 GiB takes no room but has a 64-bit size.
  {
    const std::string big = root + "/groot.bin";
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 5LL * 1024 * 1024 * 1024), 0);
  }
  const FolderMeasure m = MeasureFolder(root);
  // r: . .. a groot.bin; a: . .. b omhoog naar-bestand kapot naar-elders; b: . .. klein.txt lus;
  // naar-elders: . .. x.bin sub; sub: . .. terug
  EXPECT_EQ(m.entryCount, 22);
  // The file link counts its target; the linked folder's file counts once.
  EXPECT_EQ(m.totalSize, 5LL * 1024 * 1024 * 1024 + 5 + 5 + 7);

  // ListFiles walks the same tree.
  std::vector<std::string> list;
  ListFiles(root, "*.*", true, list);
  EXPECT_EQ(list.size(), 22u);
  auto listed = [&](const std::string& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  EXPECT_TRUE(listed(root + "/a/naar-elders/x.bin"));
  EXPECT_TRUE(listed(root + "/a/naar-elders/sub/terug"));
  EXPECT_FALSE(listed(root + "/a/naar-elders/sub/terug/b"));
  EXPECT_FALSE(listed(root + "/a/b/lus/a"));
}

TEST(MeasureFolder, UnreadableFolderIsSkipped) {
  TempDir tmp;
  const std::string root = tmp / "r";
  WriteFile(root + "/open/a.bin", std::string(10, 'a'));
  WriteFile(root + "/dicht/b.bin", std::string(20, 'b'));
  ASSERT_EQ(chmod((root + "/dicht").c_str(), 0), 0);
  auto measure = [&] {
    const FolderMeasure m = MeasureFolder(root);
    return m.totalSize == 10 && m.entryCount == 7;  // r: . .. open dicht; open: . .. a.bin
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(measure());
  } else {
    // Permissions do not stop root: measure as an ordinary user in a child process.
    for (const std::string& p : {tmp.path(), root, root + "/open"}) chmod(p.c_str(), 0755);
    chmod((root + "/open/a.bin").c_str(), 0644);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(measure() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  chmod((root + "/dicht").c_str(), 0700);
}

}  // namespace
}  // namespace drak
