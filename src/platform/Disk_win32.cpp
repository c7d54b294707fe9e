// Room on a disk on Windows: GetDiskFreeSpaceExW and the volume's cluster size.
#include <windows.h>

#include "platform/Disk.h"
#include "platform/Platform.h"

namespace drak::platform {

Status QueryDiskSpace(const std::string& folder, DiskSpace& space) {
  std::wstring path = SystemPath(folder.empty() ? std::string(".") : folder);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free))
    return Status(static_cast<int>(::GetLastError()));
  space.available = available.QuadPart;
  // The cluster size needs the volume's root; without it files count in 4 KiB clusters.
  space.blockSize = 4096;
  wchar_t root[MAX_PATH + 1];
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (::GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1) &&
      ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
      sectorsPerCluster * bytesPerSector > 0)
    space.blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  return {};
}

}  // namespace drak::platform
