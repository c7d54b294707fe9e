// The file-in-use probe and lock files against locks of other processes. Linux only: the other
// process is a forked child holding fcntl locks, which is also how Wine shows the byte-range
// locks of Windows programs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/ChildProcessPosix.h"
#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

using platform::FileInUseByOtherProcess;
using platform::LockFile;

// A child that takes the lock file at path with `text` and holds it until it is stopped.
struct LockFileChild {
  PausedChild child;
  bool running = false;
  LockFileChild(const std::string& path, const std::string& text)
      : child([&](PausedChild& self) {
          LockFile lock;
          bool held = true;
          std::string other;
          if (!lock.Take(path, text, held, other) || held) return 1;
          self.Ready();
          return 0;
        }) {
    running = child.WaitReady();
  }
};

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

TEST(LockFile, OneHolderAtATimeAndTheOthersLearnWho) {
  TempDir dir;
  const std::string path = dir / ".~drak-map.lock";
  LockFileChild holder(path, "computer=PC-1\nproces=42\n");
  ASSERT_TRUE(holder.running);
  EXPECT_TRUE(FileInUseByOtherProcess(path));

  LockFile mine;
  bool held = false;
  std::string who;
  ASSERT_TRUE(mine.Take(path, "ik", held, who));
  EXPECT_TRUE(held);
  EXPECT_FALSE(mine.IsTaken());
  EXPECT_EQ(who, "computer=PC-1\nproces=42\n");

  // Ended normally: the holder removed its file; the next taker makes a new one.
  EXPECT_EQ(holder.child.Finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(mine.Take(path, "ik", held, who));
  EXPECT_FALSE(held);
  EXPECT_TRUE(mine.IsTaken());
  EXPECT_EQ(ReadFile(path), "ik");
  // Held by this process is not held by another.
  EXPECT_FALSE(FileInUseByOtherProcess(path));
  mine.Release();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LockFile, ACrashedHolderFreesIt) {
  TempDir dir;
  const std::string path = dir / ".~drak-map.lock";
  LockFileChild holder(path, "computer=PC-1\nproces=42\n");
  ASSERT_TRUE(holder.running);
  holder.child.Kill();
  ASSERT_TRUE(std::filesystem::exists(path));  // the file stays, its lock does not

  LockFile mine;
  bool held = true;
  std::string who;
  ASSERT_TRUE(mine.Take(path, "ik", held, who));
  EXPECT_FALSE(held);
  EXPECT_EQ(ReadFile(path), "ik");
}

TEST(LockFile, TwoHoldersInOneProcessAreTwoHolders) {
  TempDir dir;
  const std::string path = dir / ".~drak-map.lock";
  LockFile first, second;
  bool held = false;
  std::string who;
  ASSERT_TRUE(first.Take(path, "eerste", held, who));
  ASSERT_FALSE(held);
  ASSERT_TRUE(second.Take(path, "tweede", held, who));
  EXPECT_TRUE(held);
  EXPECT_EQ(who, "eerste");
  // Reading the file (as the probe and a backup do) does not drop the lock.
  EXPECT_EQ(ReadFile(path), "eerste");
  EXPECT_FALSE(FileInUseByOtherProcess(path));
  ASSERT_TRUE(second.Take(path, "tweede", held, who));
  EXPECT_TRUE(held);
}

TEST(FileHold, KeepsAFileFromBeingTakenForALeftover) {
  TempDir dir;
  const std::string path = dir / "archief.tmp";
  WriteFile(path, "half");
  PausedChild writer([&](PausedChild& self) {
    platform::FileHold hold;
    if (!hold.Hold(path)) return 1;
    self.Ready();
    return 0;
  });
  ASSERT_TRUE(writer.WaitReady());
  bool removed = true;
  ASSERT_TRUE(platform::RemoveFileUnlessHeld(path, removed));
  EXPECT_FALSE(removed);
  EXPECT_EQ(ReadFile(path), "half");

  // This process's own hold counts too.
  platform::FileHold own;
  writer.Kill();
  ASSERT_TRUE(own.Hold(path));
  ASSERT_TRUE(platform::RemoveFileUnlessHeld(path, removed));
  EXPECT_FALSE(removed);
  own.Release();
  ASSERT_TRUE(platform::RemoveFileUnlessHeld(path, removed));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace drak::test
