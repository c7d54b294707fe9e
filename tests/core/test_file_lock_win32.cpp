// The file-in-use probe on Windows: handles opened for writing and byte-range locks, the way
// Quarn's Jet engine holds its databases. Windows only (Win32 handles stand for the other
// program; the system cannot tell them from this process's own).
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/FileLock.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace drak::platform {
namespace {

using test::TempDir;

TEST(FileInUseWindows, HandlesAndLocksOfAnotherProgram) {
  struct Case {
    const char* what;
    DWORD access, share;
    bool rangeLock;
    bool inUse;
  } cases[] = {
      {"open for writing, sharing everything", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, true},
      {"open for reading, sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, false},
      {"open for reading with a byte-range lock past the end", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "HypDatabase.ldb";
    test::WriteFile(path, std::string(200, 'x'));
    EXPECT_FALSE(FileInUseByOtherProcess(path));
    const HANDLE h = ::CreateFileW(SystemPath(path).c_str(), c.access, c.share, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    OVERLAPPED at{};
    at.Offset = 0x10000000;
    if (c.rangeLock) {
      ASSERT_TRUE(::LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    }
    EXPECT_EQ(FileInUseByOtherProcess(path), c.inUse);
    if (c.rangeLock) ::UnlockFileEx(h, 0, 1, 0, &at);
    ::CloseHandle(h);
    EXPECT_FALSE(FileInUseByOtherProcess(path));
  }
}

TEST(FileInUseWindows, MissingFilesAreNotInUse) {
  TempDir dir;
  EXPECT_FALSE(FileInUseByOtherProcess(dir / "absent.mdb"));
}

}  // namespace
}  // namespace drak::platform
