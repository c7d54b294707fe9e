// The file-in-use probe and lock files against locks of other processes. Linux only: the other
// process is a forked child holding fcntl locks, which is also how Wine shows the byte-range
// locks of Windows programs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/LockChildPosix.h"
#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

using platform::FileInUseByOtherProcess;

TEST(FileInUse, LocksOfAnotherProcess) {
  struct Case {
    const char* what;
    ChildLock kind;
    off_t start, length;
  } cases[] = {
      {"record lock over the whole file", ChildLock::Record, 0, 0},
      {"record lock on the first bytes", ChildLock::Record, 0, 100},
      // Jet's lock far past the end of the file, as wineserver passes it on.
      {"record lock on one byte past the end", ChildLock::Record, 0x10000000, 1},
      {"open-file-description lock", ChildLock::OpenFileDescription, 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "HypDatabase.ldb";
    WriteFile(path, std::string(200, 'x'));
    ASSERT_FALSE(FileInUseByOtherProcess(path));
    {
      LockChild child(path, c.kind, c.start, c.length);
      ASSERT_TRUE(child.Running());
      EXPECT_TRUE(FileInUseByOtherProcess(path));
    }
    // The lock went with the process: a lock file left by a crash is no file in use.
    EXPECT_FALSE(FileInUseByOtherProcess(path));
  }
}

TEST(FileInUse, KilledHolderFreesTheFile) {
  TempDir dir;
  const std::string path = dir / "HypDatabase.mdb";
  WriteFile(path, "jet");
  LockChild child(path, ChildLock::Record);
  ASSERT_TRUE(child.Running());
  EXPECT_TRUE(FileInUseByOtherProcess(path));
  child.Kill();
  EXPECT_FALSE(FileInUseByOtherProcess(path));
}

TEST(FileInUse, OwnRecordLockIsNotAnotherProcess) {
  TempDir dir;
  const std::string path = dir / "HypDatabase.mdb";
  WriteFile(path, "jet");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  EXPECT_FALSE(FileInUseByOtherProcess(path));
  ::close(fd);
}

TEST(FileInUse, MissingOrUnreadableFilesAreNotInUse) {
  TempDir dir;
  EXPECT_FALSE(FileInUseByOtherProcess(dir / "absent.mdb"));
  EXPECT_FALSE(FileInUseByOtherProcess(dir.path()));  // a folder
  WriteFile(dir / "plain.mdb", "jet");
  EXPECT_FALSE(FileInUseByOtherProcess(dir / "plain.mdb"));  // open in no other process
}

}  // namespace
}  // namespace drak::test
