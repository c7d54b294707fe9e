// The names of the run locks: recognised as DRAK's own (so no backup takes them and leftovers
// are cleaned up), and one per archive whatever the letter case of its name.
#include <gtest/gtest.h>

#include "core/files/TempNames.h"
#include "core/run/RunLock.h"

namespace drak {
namespace {

TEST(RunLockNames, ArchiveLocksFollowTheNameInAnyLetterCase) {
  const std::string lock = ArchiveLockName("Backup Quarn (15-12-14).zip");
  EXPECT_EQ(lock, ArchiveLockName("BACKUP QUARN (15-12-14).ZIP"));
  EXPECT_NE(lock, ArchiveLockName("Backup Quarn (16-12-14).zip"));
  EXPECT_TRUE(IsOwnLockName(lock)) << lock;
  EXPECT_FALSE(IsOwnTemporaryName(lock));
  EXPECT_LT(lock.size(), 32u);  // short beside a name at the file system's limit
  EXPECT_EQ(ArchiveLockName(std::string(300, 'x') + ".zip").size(), lock.size());
}

TEST(RunLockNames, OnlyTheShapeOfALockFileIsOne) {
  const struct {
    std::string name;
    bool lock;
  } cases[] = {
      {kDataFolderLockName, true},  {".~drak-0123456789abcdef.lock", true},
      {".~drak-.lock", false},      {".~drak-map.lock.txt", false},
      {"~drak-map.lock", false},    {".~drak-MAP.lock", false},
      {".~drak-map/x.lock", false}, {".~drak-12-0123456789abcdef.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnLockName(c.name), c.lock) << c.name;
}

}  // namespace
}  // namespace drak
