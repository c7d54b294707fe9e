// TReplacementFile: the old file stays until the new one is complete, with either kind of
// temporary file, and nothing is left beside it.
#include "core/ReplacementFile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "core/Errors.h"
#include "core/TempNames.h"
#include "core/ZipFixtures.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

namespace fs = std::filesystem;

class ReplacementFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { TReplacementFile::SetUseUnnamedFiles(GetParam()); }
  void TearDown() override { TReplacementFile::SetUseUnnamedFiles(true); }
  TempDir dir;
};

TEST_P(ReplacementFileTest, ReplacesOnlyOnCommit) {
  WriteFile(dir / "a.mdb", "oud");
  WriteFile(dir / "b.mdb", "ander");
  {
    TReplacementFile file(dir.path(), "a.mdb");
    file.Write("nieuw", 5);
    EXPECT_EQ(ReadFile(dir / "a.mdb"), "oud");  // not in place before Commit
  }                                             // dropped without Commit
  EXPECT_EQ(TreeOf(dir.path()),
            (std::map<std::string, std::string>{{"a.mdb", "oud"}, {"b.mdb", "ander"}}));

  const auto when = std::chrono::system_clock::from_time_t(FixtureTime());
  TReplacementFile file(dir.path(), "a.mdb");
  file.Write("nieuw", 5);
  file.SetModified(when);
  file.Commit();
  EXPECT_EQ(TreeOf(dir.path()),
            (std::map<std::string, std::string>{{"a.mdb", "nieuw"}, {"b.mdb", "ander"}}));
  EXPECT_EQ(MTimeOf(dir / "a.mdb"), when);
}

// A write that fails (here a file-size limit, as with a full disk) throws EInOutError naming
// the file and leaves the old file and nothing else.
TEST_P(ReplacementFileTest, FailedWriteKeepsTheOldFile) {
  WriteFile(dir / "a.mdb", "oud");
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TReplacementFile file(dir.path(), "a.mdb");
      const std::string block(8192, 'x');
      file.Write(block.data(), block.size());
      file.Commit();
    } catch (const EInOutError& e) {
      _exit(std::string(e.what()).find("a.mdb") != std::string::npos ? 3 : 4);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(TreeOf(dir.path()), (std::map<std::string, std::string>{{"a.mdb", "oud"}}));
}

// Until it is put in place, the new content has no name (unnamed files) or one that marks it as
// a temporary file of this process, which a later run removes once the process is gone.
TEST_P(ReplacementFileTest, TemporaryFileIsRecognisable) {
  WriteFile(dir / "a.mdb", "oud");
  static std::vector<std::string>* seen;
  std::vector<std::string> names;
  seen = &names;
  TReplacementFile::SetBeforePlaceHook([](const std::string& path) {
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
      seen->push_back(e.path().filename().string());
  });
  TReplacementFile file(dir.path(), "a.mdb");
  file.Write("nieuw", 5);
  file.Commit();
  TReplacementFile::SetBeforePlaceHook(nullptr);

  std::sort(names.begin(), names.end());
  if (GetParam()) {
    EXPECT_EQ(names, std::vector<std::string>{"a.mdb"});
  } else {
    ASSERT_EQ(names.size(), 2u);
    long pid = 0;
    EXPECT_TRUE(IsOwnTemporaryName(names[0], &pid)) << names[0];
    EXPECT_EQ(pid, static_cast<long>(getpid()));
  }
  EXPECT_EQ(TreeOf(dir.path()), (std::map<std::string, std::string>{{"a.mdb", "nieuw"}}));
}

INSTANTIATE_TEST_SUITE_P(TempKinds, ReplacementFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace drak::test
