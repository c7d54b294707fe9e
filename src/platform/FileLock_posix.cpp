// File locks on POSIX: record locks through fcntl.
//
// Windows programs under Wine take byte-range locks (LockFile), which wineserver turns into
// POSIX record locks on the Linux file; Quarn's Jet engine locks its .ldb and .mdb files that
// way. Share modes without such a lock stay inside wineserver and cannot be seen from here.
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

int HeldDescriptor(const struct stat& st) {
  std::lock_guard<std::mutex> guard(gHeldLock);
  const auto it = gHeld.find({st.st_dev, st.st_ino});
  return it == gHeld.end() ? -1 : it->second;
}

int OpenForQuery(const std::string& path) {
  int fd;
  do {
    // Non-blocking so that a pipe or device of that name does not stall the open.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool FileInUseByOtherProcess(const std::string& path) {
  // A file that is not there, or that this user cannot open, is no file a run could copy or
  // replace either: the run reports that itself, in its own words, when it gets there.
  const int fd = OpenForQuery(path);
  if (fd < 0) return false;
  bool inUse = false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Would a write lock over the whole file be refused? F_GETLK leaves out the record locks
    // of this process (they never conflict with its own requests) and reports those of every
    // other process, wherever it runs (l_pid is 0 for one outside our PID namespace), and
    // every open-file-description lock (l_pid -1), this process's own included: for a file
    // this process holds through this layer the question goes through its holding descriptor.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int cmd = F_GETLK;
    int queried = fd;
#ifdef F_OFD_GETLK
    if (const int held = HeldDescriptor(st); held >= 0) {
      cmd = F_OFD_GETLK;
      queried = held;
    }
#endif
    if (::fcntl(queried, cmd, &fl) == 0 && fl.l_type != F_UNLCK) inUse = true;
  }
  // Closing any descriptor of a file drops the classic record locks this process holds on it
  // (a rule of POSIX that no flag changes); DRAK takes open-file-description locks only.
  ::close(fd);
  return inUse;
}

}  // namespace drak::platform
