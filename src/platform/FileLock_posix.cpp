// File locks on POSIX: record locks through fcntl.
//
// Windows programs under Wine take byte-range locks (LockFile), which wineserver turns into
// POSIX record locks on the Linux file; Quarn's Jet engine locks its .ldb and .mdb files that
// way. Share modes without such a lock stay inside wineserver and cannot be seen from here.
//
// DRAK's own locks are open-file-description locks (F_OFD_SETLK) where the system has them:
// unlike classic record locks they are not dropped when this process closes some other
// descriptor of the same file (which any reader of it does), they conflict between two holders
// inside one process as between two processes, they work across PID namespaces (the kernel
// keeps them on the file, not on a process id), and NFS and SMB pass them on to the server like
// classic ones. flock would not reach the server on every NFS set-up. Any lock goes with the
// last descriptor of its holder, so a crash or a kill frees it.
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace drak::platform {

namespace {

// The files this process holds a lock on through this layer, by device and inode, with the
// descriptor that holds it. Asked through that very descriptor, F_OFD_GETLK reports only the
// locks of others: a fresh descriptor would see this process's own open-file-description
// locks as well, as if another process held them.
std::mutex gHeldLock;
std::map<std::pair<dev_t, ino_t>, int> gHeld;

void Register(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> guard(gHeldLock);
  gHeld[{st.st_dev, st.st_ino}] = fd;
}

void Unregister(int fd) {
  std::lock_guard<std::mutex> guard(gHeldLock);
  for (auto it = gHeld.begin(); it != gHeld.end(); ++it)
    if (it->second == fd) {
      gHeld.erase(it);
      return;
    }
}

int HeldDescriptor(const struct stat& st) {
  std::lock_guard<std::mutex> guard(gHeldLock);
  const auto it = gHeld.find({st.st_dev, st.st_ino});
  return it == gHeld.end() ? -1 : it->second;
}

int OpenNoTty(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // Non-blocking so that a pipe or device of that name does not stall the open.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

struct flock WholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end and beyond, however the file grows
  return fl;
}

// Takes a lock over the whole file without waiting; false with errno EAGAIN or EACCES when
// someone holds a conflicting one.
bool SetLock(int fd, short type) {
  struct flock fl = WholeFile(type);
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno != EINVAL) return false;
  fl = WholeFile(type);  // a system without them: classic record locks
#endif
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

// Would a write lock over the whole of the open regular file fd be refused because of a lock
// of another process? F_GETLK leaves out the record locks of this process (they never conflict
// with its own requests) and reports those of every other process, wherever it runs (l_pid is
// 0 for one outside our PID namespace), and every open-file-description lock (l_pid -1), this
// process's own included: for a file this process holds through this layer the question goes
// through its holding descriptor, with F_OFD_GETLK.
bool LockedByOther(int fd, const struct stat& st) {
  struct flock fl = WholeFile(F_WRLCK);
  int cmd = F_GETLK;
  int queried = fd;
#ifdef F_OFD_GETLK
  if (const int held = HeldDescriptor(st); held >= 0) {
    cmd = F_OFD_GETLK;
    queried = held;
  }
#else
  (void)st;
#endif
  return ::fcntl(queried, cmd, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string ReadText(int fd) {
  std::string text;
  char buf[512];
  for (off_t at = 0; text.size() < 4096;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

bool WriteText(int fd, const std::string& text) {
  if (::ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool FileInUseByOtherProcess(const std::string& path) {
  // A file that is not there, or that this user cannot open, is no file a run could copy or
  // replace either: the run reports that itself, in its own words, when it gets there.
  const int fd = OpenNoTty(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  const bool inUse = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockedByOther(fd, st);
  // Closing any descriptor of a file drops the classic record locks this process holds on it
  // (a rule of POSIX that no flag changes); DRAK takes open-file-description locks only.
  ::close(fd);
  return inUse;
}

// ---- LockFile --------------------------------------------------------------------------------

LockFile::~LockFile() { Release(); }

LockFile::LockFile(LockFile&& other) noexcept
    : FPath(std::move(other.FPath)), FFd(std::exchange(other.FFd, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    Release();
    FPath = std::move(other.FPath);
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

bool LockFile::IsTaken() const { return FFd >= 0; }

Status LockFile::Take(const std::string& path, const std::string& content, bool& held,
                      std::string& holderContent) {
  Release();
  held = false;
  holderContent.clear();
  // A holder that lets go removes the file; one that opened it just before may then lock a file
  // that no longer has the name, and starts again with a new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = OpenNoTty(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int error = errno;
      // Another user's lock file that this one may not write: held when someone holds it.
      if (error == EACCES || error == EPERM) {
        const int readOnly = OpenNoTty(path, O_RDONLY | O_NOFOLLOW);
        if (readOnly >= 0) {
          struct stat st;
          if (::fstat(readOnly, &st) == 0 && S_ISREG(st.st_mode) && LockedByOther(readOnly, st)) {
            held = true;
            holderContent = ReadText(readOnly);
          }
          ::close(readOnly);
          if (held) return {};
        }
      }
      return Status(error);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return Status(error);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status(EISDIR);
    }
    if (!SetLock(fd, F_WRLCK)) {
      const int error = errno;
      if (error == EAGAIN || error == EACCES) {
        held = true;
        holderContent = ReadText(fd);
        ::close(fd);
        return {};
      }
      ::close(fd);
      return Status(error);
    }
    if (!SameFile(fd, path)) {
      ::close(fd);
      continue;
    }
    // The text only names the holder in a message: a full disk does not make the lock less
    // held.
    (void)WriteText(fd, content);
    FFd = fd;
    FPath = path;
    Register(fd);
    return {};
  }
  return Status(EAGAIN);
}

void LockFile::Release() noexcept {
  if (FFd < 0) return;
  Unregister(FFd);
  // Removed while still held, so that nobody takes the name in between and loses it.
  if (SameFile(FFd, FPath)) (void)::unlink(FPath.c_str());
  CloseKeepingErrno(FFd);
  FFd = -1;
  FPath.clear();
}

// ---- FileHold --------------------------------------------------------------------------------

FileHold::~FileHold() { Release(); }

FileHold::FileHold(FileHold&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    Release();
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

bool FileHold::IsHeld() const { return FFd >= 0; }

Status FileHold::Hold(const std::string& path) {
  Release();
  // A read lock: it needs no right to write, and it keeps the write lock of
  // RemoveFileUnlessHeld away just as well.
  const int fd = OpenNoTty(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return Status(errno);
  if (!SetLock(fd, F_RDLCK)) {
    const int error = errno;
    ::close(fd);
    return Status(error);
  }
  FFd = fd;
  Register(fd);
  return {};
}

void FileHold::Release() noexcept {
  if (FFd < 0) return;
  Unregister(FFd);
  CloseKeepingErrno(FFd);
  FFd = -1;
}

// ---- Leftovers -------------------------------------------------------------------------------

Status RemoveFileUnlessHeld(const std::string& path, bool& removed) {
  removed = false;
  const int fd = OpenNoTty(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return Status(errno);
  struct stat st;
  Status result;
  if (::fstat(fd, &st) != 0) {
    result = Status(errno);
  } else if (S_ISREG(st.st_mode) && HeldDescriptor(st) < 0 && !LockedByOther(fd, st) &&
             SameFile(fd, path)) {
    if (::unlink(path.c_str()) == 0)
      removed = true;
    else
      result = Status(errno);
  }
  ::close(fd);
  return result;
}

}  // namespace drak::platform
