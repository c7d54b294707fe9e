// Leftover removal meets links, processes of other users and writers elsewhere. Linux only:
// the links are made with symlink(), which Windows gives only to administrators, process 1 is
// init, which Windows does not have, and the other writer is a forked child.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ChildProcessPosix.h"
#include "core/files/TempNames.h"
#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

namespace fs = std::filesystem;

TEST(TempNames, InitIsNeverGone) {
  EXPECT_FALSE(ProcessIsGone(1));  // init belongs to someone else or is alive: never removed
}

TEST(TempNames, LinksWithOurShapeAreNeitherFollowedNorRemoved) {
  TempDir dir;
  const std::string gone = std::to_string(GoneProcessId());
  WriteFile(dir / "elsewhere/keep.txt", "keep");
  const std::string linkName = ".~drak-" + gone + "-fedcba9876543210.tmp";
  fs::create_symlink(dir / "elsewhere/keep.txt", dir / linkName);
  const std::string linkedFolder = "DRAK-" + gone + "-linked";
  fs::create_symlink(dir / "elsewhere", dir / linkedFolder);

  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 0);
  EXPECT_EQ(RemoveStaleRunFolders(dir.path()), 0);
  EXPECT_TRUE(fs::is_symlink(dir / linkName));
  EXPECT_EQ(ReadFile(dir / "elsewhere/keep.txt"), "keep");
}

// A temporary file whose process id means nothing here (a run in another PID namespace, or on
// another computer writing to the same network folder) is kept while its writer holds it, and
// removed once the writer is gone.
TEST(TempNames, AHeldTemporaryFileIsKeptWhateverItsProcessId) {
  TempDir dir;
  const std::string name = ".~drak-" + std::to_string(GoneProcessId()) + "-0123456789abcdef.tmp";
  WriteFile(dir / name, "archief in wording");
  PausedChild writer([&](PausedChild& self) {
    platform::FileHold hold;
    if (!hold.Hold(dir / name)) return 1;
    self.Ready();
    return 0;
  });
  ASSERT_TRUE(writer.WaitReady());
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 0);
  EXPECT_EQ(ReadFile(dir / name), "archief in wording");

  writer.Kill();
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / name));
}

// A run's lock file stays while it is held, and goes once its holder was killed.
TEST(TempNames, ALockFileIsRemovedOnlyWhenNobodyHoldsIt) {
  TempDir dir;
  const std::string name = ".~drak-0123456789abcdef.lock";
  PausedChild run([&](PausedChild& self) {
    platform::LockFile lock;
    bool held = true;
    std::string who;
    if (!lock.Take(dir / name, "proces=1", held, who) || held) return 1;
    self.Ready();
    return 0;
  });
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 0);
  EXPECT_EQ(ReadFile(dir / name), "proces=1");
  run.Kill();
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / name));
}

}  // namespace
}  // namespace drak::test
