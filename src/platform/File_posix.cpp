// Files, folders and child processes on Linux and other POSIX systems.
#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

extern char** environ;

namespace drak::platform {

namespace {

Status LastError() { return Status(errno ? errno : EIO); }

Status Check(int rc) { return rc == 0 ? Status() : LastError(); }

const char* OrCurrent(const std::string& path) { return path.empty() ? "." : path.c_str(); }

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

void Fill(const struct stat& st, EntryInfo& info) {
  using namespace std::chrono;
  info.kind = KindOf(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.modified = system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  info.permissions = static_cast<unsigned>(st.st_mode) & 07777u;
  info.ownedByUser = st.st_uid == ::geteuid();
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.fileId = static_cast<std::uint64_t>(st.st_ino);
}

Status StatAt(int dirFd, const char* name, EntryInfo& info, Links links) {
  struct stat st {};
  const int flags = links == Links::Followed ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dirFd, name, &st, flags) != 0) return LastError();
  Fill(st, info);
  return {};
}

void CloseFd(int& fd) noexcept {
  if (fd < 0) return;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  fd = -1;
}

}  // namespace

// ---- Errors --------------------------------------------------------------------------------

ErrorKind ClassifyError(int code) {
  switch (code) {
    case 0:
      return ErrorKind::None;
    case ENOENT:
      return ErrorKind::NotFound;
    case ENOTDIR:
      return ErrorKind::NotFolder;
    case EISDIR:
      return ErrorKind::IsFolder;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::Exists;
    case EACCES:
    case EPERM:
      return ErrorKind::NoAccess;
    case EROFS:
      return ErrorKind::ReadOnly;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::DiskFull;
    case EFBIG:
      return ErrorKind::FileTooLarge;
    case ENAMETOOLONG:
      return ErrorKind::NameTooLong;
    case ELOOP:
      return ErrorKind::LinkLoop;
    case EIO:
      return ErrorKind::Io;
    case EOPNOTSUPP:
    case ENOSYS:
    case EXDEV:
      return ErrorKind::NotSupported;
    default:
      return ErrorKind::Other;
  }
}

int SystemErrorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return 0;
    case ErrorKind::NotFound:
      return ENOENT;
    case ErrorKind::NotFolder:
      return ENOTDIR;
    case ErrorKind::IsFolder:
      return EISDIR;
    case ErrorKind::Exists:
      return EEXIST;
    case ErrorKind::NoAccess:
      return EACCES;
    case ErrorKind::ReadOnly:
      return EROFS;
    case ErrorKind::DiskFull:
      return ENOSPC;
    case ErrorKind::FileTooLarge:
      return EFBIG;
    case ErrorKind::NameTooLong:
      return ENAMETOOLONG;
    case ErrorKind::LinkLoop:
      return ELOOP;
    case ErrorKind::Io:
      return EIO;
    case ErrorKind::NotSupported:
      return EOPNOTSUPP;
    case ErrorKind::Other:
      break;
  }
  return EINVAL;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

// ---- Entries -------------------------------------------------------------------------------

Status QueryEntry(const std::string& path, EntryInfo& info, Links links) {
  return StatAt(AT_FDCWD, OrCurrent(path), info, links);
}

bool IsExecutableFile(const std::string& path) {
  EntryInfo info;
  return !path.empty() && QueryEntry(path, info, Links::Followed) && info.kind == EntryKind::File &&
         ::access(path.c_str(), X_OK) == 0;
}

// ---- File ----------------------------------------------------------------------------------

File::~File() { CloseFd(FFd); }

File::File(File&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

File& File::operator=(File&& other) noexcept {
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
  FFd = fd;
  return {};
}

Status File::OpenUnnamed(const std::string& folder) {
  CloseFd(FFd);
  Folder dir;
  if (Status s = dir.Open(folder); !s) return s;
  if (Status s = dir.CreateUnnamed(*this); s || s.Kind() != ErrorKind::NotSupported) return s;
  std::string name = folder.empty() ? std::string("./") : folder;
  if (name.back() != '/') name += '/';
  name += ".drak-XXXXXX";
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
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1000000000;
  }
  return Check(::futimens(FFd, times));
}

Status File::Close() {
  if (FFd < 0) return {};
  const int rc = ::close(std::exchange(FFd, -1));
  return Check(rc);
}

// ---- Folder --------------------------------------------------------------------------------

Folder::~Folder() {
  CloseListing();
  CloseFd(FFd);
}

Folder::Folder(Folder&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FListing(std::exchange(other.FListing, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    CloseListing();
    CloseFd(FFd);
    FFd = std::exchange(other.FFd, -1);
    FListing = std::exchange(other.FListing, nullptr);
  }
  return *this;
}

void Folder::CloseListing() {
  if (FListing) ::closedir(static_cast<DIR*>(FListing));
  FListing = nullptr;
}

Status Folder::Open(const std::string& path) {
  CloseListing();
  CloseFd(FFd);
  const int fd = ::open(OrCurrent(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  FFd = fd;
  return {};
}

bool Folder::IsOpen() const { return FFd >= 0; }

bool Folder::Next(FolderEntry& entry, bool withDotEntries) {
  if (FFd < 0) return false;
  if (!FListing) {
    // The listing reads through a descriptor of its own, so the folder's stays usable.
    const int fd = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return false;
    }
    FListing = dir;
  }
  while (const dirent* e = ::readdir(static_cast<DIR*>(FListing))) {
    const char* n = e->d_name;
    const bool dot = n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
    if (dot && !withDotEntries) continue;
    entry.name = n;
    switch (e->d_type) {
      case DT_REG:
        entry.kind = EntryKind::File;
        break;
      case DT_DIR:
        entry.kind = EntryKind::Folder;
        break;
      case DT_LNK:
        entry.kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        EntryInfo info;
        entry.kind = StatAt(FFd, n, info, Links::NotFollowed) ? info.kind : EntryKind::None;
        break;
      }
      default:
        entry.kind = EntryKind::Other;
    }
    return true;
  }
  return false;
}

Status Folder::Query(const std::string& name, EntryInfo& info, Links links) const {
  return StatAt(FFd, name.c_str(), info, links);
}

Status Folder::CreateFile(const std::string& name, File& file, unsigned permissions) const {
  CloseFd(file.FFd);
  const int fd = ::openat(FFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(permissions));
  if (fd < 0) return LastError();
  file.FFd = fd;
  return {};
}

Status Folder::CreateUnnamed(File& file) const {
  CloseFd(file.FFd);
#ifdef O_TMPFILE
  const int fd = ::openat(FFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file.FFd = fd;
    return {};
  }
  // File systems without unnamed files answer one of these; anything else is a real error.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
#endif
  return Status(SystemErrorCode(ErrorKind::NotSupported));
}

Status Folder::Name(const File& file, const std::string& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(file.FFd);
  return Check(::linkat(AT_FDCWD, self.c_str(), FFd, name.c_str(), AT_SYMLINK_FOLLOW));
}

Status Folder::Rename(const std::string& from, const std::string& to) const {
  return Check(::renameat(FFd, from.c_str(), FFd, to.c_str()));
}

Status Folder::RemoveFile(const std::string& name) const {
  return Check(::unlinkat(FFd, name.c_str(), 0));
}

Status Folder::Hold(const std::string& name, File& handle) const {
  CloseFd(handle.FFd);
#ifdef O_PATH
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
#endif
  const int fd = ::openat(FFd, name.c_str(), flags);
  if (fd < 0) return LastError();
  handle.FFd = fd;
  return {};
}

Status Folder::Flush() const { return Check(::fsync(FFd)); }

Status Folder::FlushFileSystem() const { return Check(::syncfs(FFd)); }

// ---- Paths ---------------------------------------------------------------------------------

Status RenameOver(const std::string& from, const std::string& to) {
  return Check(::rename(from.c_str(), to.c_str()));
}

Status RemoveFile(const std::string& path) { return Check(::unlink(path.c_str())); }

Status RemoveFolder(const std::string& path) { return Check(::rmdir(path.c_str())); }

Status RemoveTree(const std::string& path) {
  std::error_code ec;  // remove_all removes links inside the tree, it never follows them
  std::filesystem::remove_all(path, ec);
  return Status(ec.value());
}

Status HardLink(const std::string& existing, const std::string& newPath) {
  return Check(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newPath.c_str(), 0));
}

Status LinkOrCopy(const std::string& from, const std::string& to,
                  const std::function<void()>& afterChunk) {
  const Status s = HardLink(from, to);
  switch (s.Code()) {
    case EXDEV:  // another file system
    case EPERM:  // one that has no hard links
    case EMLINK:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return CopyEntry(from, to, afterChunk);
    default:
      return s;
  }
}

Status ReadLink(const std::string& path, std::string& target) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return LastError();
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      target = std::move(text);
      return {};
    }
    text.resize(text.size() * 2);  // it may have been cut: read again with more room
  }
}

Status MakeLink(const std::string& target, const std::string& path) {
  return Check(::symlink(target.c_str(), path.c_str()));
}

Status MakeFolder(const std::string& path) { return Check(::mkdir(path.c_str(), 0777)); }

Status MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Status(ec.value());
  return IsFolder(path) ? Status() : Status(ENOTDIR);
}

Status MakePrivateFolder(std::string& pathTemplate) {
  return ::mkdtemp(pathTemplate.data()) ? Status() : LastError();
}

Status FlushFolder(const std::string& path) {
  Folder folder;
  if (Status s = folder.Open(path); !s) return s;
  Status s = folder.Flush();
  // Some file systems refuse to flush a folder; there is nothing more to do there.
  return s.Code() == EINVAL || s.Kind() == ErrorKind::NotSupported ? Status() : s;
}

Status ResolvePath(const std::string& path, std::string& resolved) {
  char buf[PATH_MAX];
  if (!::realpath(OrCurrent(path), buf)) return LastError();
  resolved = buf;
  return {};
}

long NameLimit(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

long PathLimit(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  return n > 0 ? n : PATH_MAX;
}

long NameLength(const std::string& name) { return static_cast<long>(name.size()); }

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

std::string NormalPath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

// ---- Processes -----------------------------------------------------------------------------

long ProcessId() { return static_cast<long>(::getpid()); }

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool ProcessExists(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& without) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    bool keep = true;
    for (const auto& name : without)
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=')
        keep = false;
    if (keep) env.push_back(entry);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (auto& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Collects output until its end, the limit or the deadline.
void Collect(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline,
             ChildResult& result) {
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      return;
    }
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;  // the deadline check above ends the wait
    if (pr < 0) return;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // end of output (or an error: the way the child ends decides)
    result.output.append(buf, static_cast<std::size_t>(n));
    if (result.output.size() > limit) {
      result.output.resize(limit);
      result.tooLarge = true;
      return;
    }
  }
}

}  // namespace

Status RunChild(const ChildRequest& request, ChildResult& result) {
  result = ChildResult{};
  if (request.argv.empty()) return Status(EINVAL);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return LastError();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with no signal blocked or ignored, whatever this process has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = ChildEnvironment(request.withoutVariables);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return Status(rc);
  }

  Collect(pipeFds[0], request.outputLimit, std::chrono::steady_clock::now() + request.timeLimit,
          result);
  ::close(pipeFds[0]);
  if (result.timedOut || result.tooLarge) ::kill(pid, SIGKILL);
  // After the end of its output the child exits on its own; after a kill it is gone at once.
  int status = 0;
  const auto reapDeadline = std::chrono::steady_clock::now() + request.timeLimit;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() > reapDeadline) {
      // It closed its output but does not end: that is a hang too.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      return {};
    }
    ::usleep(1000);
  }
  if (result.timedOut || result.tooLarge) return {};
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.crashed = true;
  }
  return {};
}

}  // namespace drak::platform
