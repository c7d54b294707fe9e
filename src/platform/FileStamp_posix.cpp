// The stamp of an open file on POSIX: fstat's size, modification and status-change times.
#include "platform/FileStamp.h"

#include <sys/stat.h>

#include <cerrno>

namespace drak::platform {

Status QueryStamp(const File& file, FileStamp& stamp) {
  struct stat st {};
  if (::fstat(file.FFd, &st) != 0) return Status(errno);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return {};
}

}  // namespace drak::platform
