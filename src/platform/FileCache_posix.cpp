// Dropping a file's cached pages on POSIX: posix_fadvise(POSIX_FADV_DONTNEED), which writes
// nothing back itself and frees the clean pages of the whole file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/FileCache.h"
#include "platform/Threads.h"

namespace drak::platform {

namespace {

// Freeing the pages costs the kernel about 6 ms per 150 MB, all on the thread that asks; a
// large file is dropped slice by slice on a few threads at once (more gain nothing: they
// contend in the kernel), in half the time.
constexpr off_t kSlice = 8 << 20;
constexpr unsigned kMaxThreads = 4;

}  // namespace

Status DropFileCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status(errno);
  struct stat st {};
  const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  const auto threads = static_cast<unsigned>(
      std::min<off_t>(size / kSlice, std::min(kMaxThreads, AvailableCores())));
  if (threads > 1) {
    // Slices start at multiples of their size: the kernel keeps a run of cached pages that
    // crosses a slice's end, and the runs do not cross such a boundary. The call for the whole
    // file below takes whatever is left all the same.
    std::atomic<off_t> next{0};
    RunOnThreads(threads - 1, [&] {
      for (off_t from; (from = next.fetch_add(kSlice)) < size;)
        (void)::posix_fadvise(fd, from, kSlice, POSIX_FADV_DONTNEED);
    });
  }
  const int rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // returns the error itself
  ::close(fd);
  return Status(rc);
}

}  // namespace drak::platform
