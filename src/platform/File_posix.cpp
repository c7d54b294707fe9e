// Open files on Linux and other POSIX systems: descriptors, reading and writing, flushing.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace drak::platform {

using namespace posix;

// ---- File ----------------------------------------------------------------------------------

File::~File() { CloseFd(FFd); }

// The source is left at -1, the mark of a closed file, so the descriptor has one owner and is
// closed once.
File::File(File&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a file onto itself would close the descriptor it is meant to keep.
  if (this != &other) {
    CloseFd(FFd);
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

bool File::IsOpen() const { return FFd >= 0; }

Status File::Open(const std::string& path, FileMode mode, unsigned permissions) {
  CloseFd(FFd);
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Read:
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case FileMode::ReadNotLink:
      // O_NOFOLLOW looks at the last part of the path only; links among the folders above it are
      // still followed.
      flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
      break;
    case FileMode::CreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case FileMode::CreateOrReplace:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd < 0) return LastError();
  // Non-blocking was only for the open (a pipe without a writer would wait there); reads
  // block as usual.
  if (mode == FileMode::Read || mode == FileMode::ReadNotLink)
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Stored only now, so a failed open never puts an invalid descriptor here.
  FFd = fd;
  return {};
}

Status File::OpenUnnamed(const std::string& folder) {
  CloseFd(FFd);
  Folder dir;
  if (Status s = dir.Open(folder); !s) return s;
  // Success and real errors both end here; only NotSupported goes on to the named temporary file.
  if (Status s = dir.CreateUnnamed(*this); s || s.Kind() != ErrorKind::NotSupported) return s;
  // An empty folder gives "./.drak-XXXXXX", and "/tmp" gives "/tmp/.drak-XXXXXX".
  std::string name = folder.empty() ? std::string("./") : folder;
  if (name.back() != '/') name += '/';
  name += ".drak-XXXXXX";
  // Replaces the X's inside name itself, so the unlink below removes the very file that was
  // created.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return LastError();
  ::unlink(name.c_str());
  FFd = fd;
  return {};
}

Status File::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(FFd, data, size);
    if (n >= 0) {
      // This may be less than size before the end of the file, for example on a pipe; only 0 means
      // the end.
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

Status File::ReadAt(char* data, std::size_t size, std::int64_t offset, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::pread(FFd, data, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

// One write may take only part of the data, so the loop goes on with the rest: if 4 of 10 bytes
// are taken, data moves on by 4 and size drops to 6. A signal that interrupts before anything is
// written just repeats the call.
Status File::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status File::WriteAllAt(const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(FFd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    // pwrite does not move the file position, so the offset has to advance along with data.
    offset += n;
  }
  return {};
}

Status File::SetSize(std::int64_t size) {
  return Check(::ftruncate(FFd, static_cast<off_t>(size)));
}

Status File::Flush() { return Check(::fsync(FFd)); }

Status File::FlushData() { return Check(::fdatasync(FFd)); }

void File::StartWriteBack(std::int64_t offset, std::int64_t length) noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
  // A length of 0 would mean "to the end of the file" to sync_file_range, so it is kept out.
  if (FFd >= 0 && length > 0)
    (void)::sync_file_range(FFd, static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

Status File::FlushFileSystem() { return Check(::syncfs(FFd)); }

Status File::Query(EntryInfo& info) const {
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return LastError();
  Fill(st, info);
  return {};
}

Status File::SetPermissions(unsigned permissions) {
  return Check(::fchmod(FFd, static_cast<mode_t>(permissions)));
}

Status File::SetModified(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  timespec times[2];
  // The access time stays as it is; only the second element, the modification time, is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before 1970 can leave a negative remainder, which
  // futimens rejects. For -1.5 s the parts are -1 and -500000000; borrowing a second makes them -2
  // and 500000000, the same moment.
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1000000000;
  }
  return Check(::futimens(FFd, times));
}

Status File::Close() {
  // Closing a file that is not open counts as success, so a second Close does no harm.
  if (FFd < 0) return {};
  // The member is reset before the result is known: after a failed close the number may already
  // belong to another file, and the destructor must not close it again.
  const int rc = ::close(std::exchange(FFd, -1));
  return Check(rc);
}

}  // namespace drak::platform
