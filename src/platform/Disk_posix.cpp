// Room on a disk on POSIX: statvfs.
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/Disk.h"

namespace drak::platform {

Status QueryDiskSpace(const std::string& folder, DiskSpace& space) {
  struct statvfs st {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0)
    return Status(errno ? errno : EIO);
  // Some FUSE file systems answer statvfs with all zeros: a disk of no size at all tells
  // nothing about its room.
  if (st.f_blocks == 0) return Status(ENOTSUP);
  const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  space.available = static_cast<std::uint64_t>(st.f_bavail) * unit;
  space.blockSize = unit ? unit : 4096;
  return {};
}

}  // namespace drak::platform
