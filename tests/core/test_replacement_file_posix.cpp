// A replacement file whose write fails because the file may not grow (a file size limit set
// in a forked child) keeps the old file. Linux only: the limit is setrlimit(RLIMIT_FSIZE) with
// SIGXFSZ, which Windows does not have.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "ReplacementFileFixture.h"

namespace drak::test {
namespace {

using namespace drak::test::replacementfile;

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

INSTANTIATE_TEST_SUITE_P(TempKinds, ReplacementFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace drak::test
