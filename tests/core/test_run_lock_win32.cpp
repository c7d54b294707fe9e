// Lock files, held temporary files and a database open in another program, on Windows. Windows
// only: the other program is a Win32 handle opened as Jet opens its files (the system does not
// tell one process's handles from another's).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "BackupRunFixture.h"
#include "platform/FileLock.h"
#include "platform/Platform.h"

namespace drak::test::backuprun {
namespace {

TEST(LockFileWindows, OneHolderAtATimeAndTheFileGoesWithIt) {
  TempDir dir;
  const std::string path = dir / ".~drak-map.lock";
  platform::LockFile first, second;
  bool held = true;
  std::string who;
  ASSERT_TRUE(first.Take(path, "computer=PC-1\nproces=42\n", held, who));
  ASSERT_FALSE(held);
  ASSERT_TRUE(second.Take(path, "tweede", held, who));
  EXPECT_TRUE(held);
  EXPECT_EQ(who, "computer=PC-1\nproces=42\n");
  first.Release();
  EXPECT_FALSE(fs::exists(U8(path)));
  ASSERT_TRUE(second.Take(path, "tweede", held, who));
  EXPECT_FALSE(held);
}

TEST(FileHoldWindows, KeepsAFileFromBeingTakenForALeftover) {
  TempDir dir;
  const std::string path = dir / "archief.tmp";
  WriteFile(path, "half");
  platform::FileHold hold;
  ASSERT_TRUE(hold.Hold(path));
  bool removed = true;
  ASSERT_TRUE(platform::RemoveFileUnlessHeld(path, removed));
  EXPECT_FALSE(removed);
  // The writer itself still renames it.
  ASSERT_TRUE(platform::RenameOver(path, dir / "archief.zip"));
  hold.Release();
  ASSERT_TRUE(platform::RemoveFileUnlessHeld(dir / "archief.zip", removed));
  EXPECT_TRUE(removed);
}

TEST(BackupRunDatabaseInUseWindows, StopsOnlyWhileAnotherProgramHoldsTheDatabase) {
  struct Case {
    const char* what;
    const char* held;  // the file Jet holds open for reading and writing, or nullptr
  } cases[] = {
      {"database open", "Database/HypDatabase.mdb"},
      {"Jet lock file open", "Database/HypDatabase.ldb"},
      {"Jet lock file left by a crash", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.Run());
    WriteFile(f.data + "Database/HypDatabase.ldb", std::string(64, '\0'));
    HANDLE jet = INVALID_HANDLE_VALUE;
    if (c.held) {
      jet =
          ::CreateFileW(platform::SystemPath(f.data + c.held).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(jet, INVALID_HANDLE_VALUE) << ::GetLastError();
    }
    f.sink.Clear();
    const bool ok = f.Run();
    if (jet != INVALID_HANDLE_VALUE) ::CloseHandle(jet);
    if (!c.held) {
      EXPECT_TRUE(ok) << f.sink.lines.back();
      continue;
    }
    EXPECT_FALSE(ok);
    const std::string line = OnlyErrorLine(f.sink.lines);
    EXPECT_NE(line.find("HypDatabase.mdb is in gebruik door een ander programma"),
              std::string::npos)
        << line;
  }
}

}  // namespace
}  // namespace drak::test::backuprun
