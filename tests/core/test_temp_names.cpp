// Temporary names and run folders: their shape, and that only our own leftovers of a process
// that is gone are removed.
#include "core/files/TempNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/File.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

namespace fs = std::filesystem;

// The checks build on each other: names are first judged as text alone, then a process id is
// tested for life, and last both come together on a real folder. There a leftover goes only when
// its name has the full shape and the process id in it is gone. The file sweep and the folder
// sweep run one after the other in the same temporary folder.
TEST(TempNames, ShapeIsShortAndRecognised) {
  const std::string a = NewTemporaryName();
  const std::string b = NewTemporaryName();
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 40u);
  EXPECT_EQ(a[0], '.');
  // Starts at 0, which is refused as an id below, so a match with our own id shows it was filled
  // in.
  long pid = 0;
  ASSERT_TRUE(IsOwnTemporaryName(a, &pid));
  EXPECT_EQ(pid, platform::ProcessId());

  // Rows two to seven each break one part of the first: longer ending, capital hex digits, 15
  // digits instead of 16, no id, id 0, no leading dot.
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
  // A shorter template would make the unsigned size() - 6 wrap around.
  ASSERT_GE(tmpl.size(), 6u);
  EXPECT_TRUE(IsOwnRunFolderName(tmpl.substr(0, tmpl.size() - 6) + "abcdef"));
}

TEST(TempNames, ProcessAliveOrGone) {
  EXPECT_FALSE(ProcessIsGone(platform::ProcessId()));
  EXPECT_TRUE(ProcessIsGone(GoneProcessId()));
}

TEST(TempNames, RemovesOnlyStaleOwnLeftovers) {
  TempDir dir;
  const std::string gone = std::to_string(GoneProcessId());
  const std::string alive = std::to_string(platform::ProcessId());
  // Differs from the live name only in the process id, so that alone decides.
  const std::string staleFile = ".~drak-" + gone + "-0123456789abcdef.tmp";
  const std::string liveFile = ".~drak-" + alive + "-0123456789abcdef.tmp";
  WriteFile(dir / staleFile, "half");
  WriteFile(dir / liveFile, "busy");
  WriteFile(dir / "HypDatabase.mdb", "data");
  WriteFile(dir / ".HypDatabase.mdb.01234567.tmp", "another program's");

  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / staleFile));
  EXPECT_TRUE(fs::exists(dir / liveFile));
  EXPECT_TRUE(fs::exists(dir / "HypDatabase.mdb"));
  EXPECT_TRUE(fs::exists(dir / ".HypDatabase.mdb.01234567.tmp"));

  // The file inside means the folder must be removed with its contents.
  WriteFile(dir / ("DRAK-" + gone + "-abcdef/DRAK.ini"), "x");
  WriteFile(dir / ("DRAK-" + alive + "-abcdef/DRAK.ini"), "x");
  // Without an id its owner cannot be checked, so it stays.
  WriteFile(dir / "DRAK-abcdef/DRAK.ini", "x");
  EXPECT_EQ(RemoveStaleRunFolders(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir / ("DRAK-" + gone + "-abcdef")));
  EXPECT_TRUE(fs::exists(dir / ("DRAK-" + alive + "-abcdef/DRAK.ini")));
  EXPECT_TRUE(fs::exists(dir / "DRAK-abcdef/DRAK.ini"));
}

}  // namespace
}  // namespace drak::test
