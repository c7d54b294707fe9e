// Dropping a file's cached pages on POSIX: posix_fadvise(POSIX_FADV_DONTNEED), which writes
// nothing back itself and frees the clean pages of the whole file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileCache.h"

namespace drak::platform {

Status DropFileCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status(errno);
  const int rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // returns the error itself
  ::close(fd);
  return Status(rc);
}

}  // namespace drak::platform
