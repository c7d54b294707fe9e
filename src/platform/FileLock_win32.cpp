// File locks on Windows: share modes and byte-range locks.
#include <windows.h>

#include "platform/FileLock.h"
#include "platform/Platform.h"

namespace drak::platform {

bool FileInUseByOtherProcess(const std::string& path) {
  // Asking for reading and writing while letting others only read fails with a sharing
  // violation when any other handle has the file open for writing or deleting (Quarn keeps its
  // databases open that way); a byte-range lock shows as a lock violation. A file that is not
  // there, or that this user may not write, answers false: the run reports that itself, in its
  // own words, when it gets there.
  const HANDLE h =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
  }
  // Open for writing elsewhere is ruled out now; a program that reads the file may still hold
  // a byte-range lock on it (an exclusive one of ours over everything would be refused).
  OVERLAPPED at{};
  bool inUse = false;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &at)) {
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  } else {
    const DWORD e = ::GetLastError();
    inUse = e == ERROR_LOCK_VIOLATION || e == ERROR_SHARING_VIOLATION || e == ERROR_IO_PENDING;
  }
  ::CloseHandle(h);
  return inUse;
}

}  // namespace drak::platform
