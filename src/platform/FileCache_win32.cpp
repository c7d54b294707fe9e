// Dropping a file's cached pages on Windows. Opening a file without buffering makes the cache
// manager write back and purge the pages it holds of that file (when no other open handle uses
// the cache for it and no section maps them),
// so that the reads that follow, through any handle, come from the volume.
#include <windows.h>

#include "platform/FileCache.h"
#include "platform/Platform.h"

namespace drak::platform {

Status DropFileCache(const std::string& path) {
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status(static_cast<int>(::GetLastError()));
  ::CloseHandle(h);
  return Status();
}

}  // namespace drak::platform
