// Temporary names and run folders: their shape, and that only our own leftovers of a process
// that is gone are removed.
#include "core/TempNames.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace drak::test {
namespace {

namespace fs = std::filesystem;

// The id of a process that has just ended (and been reaped), so it is certainly gone.
long GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(TempNames, ShapeIsShortAndRecognised) {
  const std::string a = NewTemporaryName();
  const std::string b = NewTemporaryName();
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 40u);
  EXPECT_EQ(a[0], '.');
  long pid = 0;
  ASSERT_TRUE(IsOwnTemporaryName(a, &pid));
  EXPECT_EQ(pid, static_cast<long>(::getpid()));

  const struct {
    const char* name;
    bool own;
  } cases[] = {
      {".~drak-12-0123456789abcdef.tmp", true},
      {".~drak-12-0123456789abcdef.tmpx", false},
      {".~drak-12-0123456789ABCDEF.tmp", false},
      {".~drak-12-0123456789abcde.tmp", false},
      {".~drak--0123456789abcdef.tmp", false},
      {".~drak-0-0123456789abcdef.tmp", false},
      {"~drak-12-0123456789abcdef.tmp", false},
      {".HypDatabase.mdb.0123456789abcdef.tmp", false},
      {"rapport.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnTemporaryName(c.name), c.own) << c.name;

  EXPECT_TRUE(IsOwnRunFolderName("DRAK-123-aB9xYz"));
  EXPECT_FALSE(IsOwnRunFolderName("DRAK-aB9xYz"));  // another version's, without an id
  EXPECT_FALSE(IsOwnRunFolderName("DRAK-123-aB9xY"));
  EXPECT_FALSE(IsOwnRunFolderName("DRAK"));
  const std::string tmpl = RunFolderTemplate();
  ASSERT_GE(tmpl.size(), 6u);
  EXPECT_TRUE(IsOwnRunFolderName(tmpl.substr(0, tmpl.size() - 6) + "abcdef"));
}

TEST(TempNames, ProcessAliveOrGone) {
  EXPECT_FALSE(ProcessIsGone(::getpid()));
  EXPECT_FALSE(ProcessIsGone(1));  // init belongs to someone else or is alive: never removed
  EXPECT_TRUE(ProcessIsGone(GonePid()));
}

TEST(TempNames, RemovesOnlyStaleOwnLeftovers) {
  TempDir dir;
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(::getpid());
  const std::string staleFile = ".~drak-" + gone + "-0123456789abcdef.tmp";
  const std::string liveFile = ".~drak-" + alive + "-0123456789abcdef.tmp";
  WriteFile(dir / staleFile, "half");
  WriteFile(dir / liveFile, "busy");
  WriteFile(dir / "HypDatabase.mdb", "data");
  WriteFile(dir / ".HypDatabase.mdb.01234567.tmp", "another program's");
  // A link with our shape is never followed or removed.
  WriteFile(dir / "elsewhere/keep.txt", "keep");
  const std::string linkName = ".~drak-" + gone + "-fedcba9876543210.tmp";
  fs::create_symlink(dir / "elsewhere/keep.txt", dir / linkName);

  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / staleFile));
  EXPECT_TRUE(fs::exists(dir / liveFile));
  EXPECT_TRUE(fs::exists(dir / "HypDatabase.mdb"));
  EXPECT_TRUE(fs::exists(dir / ".HypDatabase.mdb.01234567.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir / linkName));
  EXPECT_EQ(ReadFile(dir / "elsewhere/keep.txt"), "keep");

  WriteFile(dir / ("DRAK-" + gone + "-abcdef/DRAK.ini"), "x");
  WriteFile(dir / ("DRAK-" + alive + "-abcdef/DRAK.ini"), "x");
  WriteFile(dir / "DRAK-abcdef/DRAK.ini", "x");
  fs::create_symlink(dir / "elsewhere", dir / ("DRAK-" + gone + "-linked"));
  EXPECT_EQ(RemoveStaleRunFolders(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / ("DRAK-" + gone + "-abcdef")));
  EXPECT_TRUE(fs::exists(dir / ("DRAK-" + alive + "-abcdef/DRAK.ini")));
  EXPECT_TRUE(fs::exists(dir / "DRAK-abcdef/DRAK.ini"));
  EXPECT_EQ(ReadFile(dir / "elsewhere/keep.txt"), "keep");
}

}  // namespace
}  // namespace drak::test
