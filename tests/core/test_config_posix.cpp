// A configuration file that cannot be read. Linux only: it is made unreadable with chmod, and
// Windows keeps no such mode bits (its access lists are another matter).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Config.h"
#include "support/TempDir.h"

namespace drak {
namespace {

TEST(Config, AFileThatCannotBeReadGivesTheDefaultsAndAWarning) {
  // root reads everything, so only for other users.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  const std::string locked = dir / "locked.ini";
  test::WriteFile(locked, "[DRAK]\r\nWachtwoordPrefix=Ander\r\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  TConfig cfg;
  ASSERT_NO_THROW(cfg = LoadConfig(locked));
  EXPECT_EQ(cfg.passwordPrefix, TConfig().passwordPrefix);
  EXPECT_FALSE(cfg.warning.empty());
}

}  // namespace
}  // namespace drak
