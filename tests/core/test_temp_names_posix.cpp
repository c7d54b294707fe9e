// Leftover removal meets links and processes of other users. Linux only: the links are made
// with symlink(), which Windows gives only to administrators, and process 1 is init, which
// Windows does not have.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/TempNames.h"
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

}  // namespace
}  // namespace drak::test
