// TReplacementFile on POSIX: O_TMPFILE (or O_EXCL under a temporary name), fdatasync, rename.
#include "core/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TempNames.h"

namespace drak {

namespace {

// Writes new content beside the file it will replace and swaps it in with one rename, so the
// target name holds either the old content or the complete new one. The constructor opens the
// folder and then a file that has no name yet, or a temporary one; Write fills it, Flush brings
// its data to disk and Place gives it the final name. Place closes the file, so writing, mode,
// time and flushing must come before it. Until the rename succeeds, Discard can drop everything
// without touching the target.
[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw EInOutError("Het bestand \"" + path +
                    "\" kan niet worden geschreven: " + DescribeErrno(error) + ".");
}

// Shared by all objects in the process; when false, the constructor goes straight to the temporary
// name.
std::atomic<bool> UseUnnamedFiles{true};
std::atomic<void (*)(const std::string&)> BeforePlaceHook{nullptr};

// How much is written before the disk is told to start writing it.
constexpr unsigned long long kWriteBackStep = 8ull << 20;

}  // namespace

void TReplacementFile::SetUseUnnamedFiles(bool use) { UseUnnamedFiles = use; }
void TReplacementFile::SetBeforePlaceHook(void (*hook)(const std::string&)) {
  BeforePlaceHook = hook;
}

TReplacementFile::TReplacementFile(const std::string& folder, const std::string& name)
    : FFolder(folder), FName(name) {
  FPath = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
  FDirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FDirFd < 0) ThrowWriteError(FPath, errno);
#ifdef O_TMPFILE
  FFd = UseUnnamedFiles ? openat(FDirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  // No call was made, so errno is set by hand to an error the check below accepts as a reason to
  // fall back.
  if (!UseUnnamedFiles) errno = EOPNOTSUPP;
  if (FFd >= 0) {
    FUnnamed = true;
    return;
  }
  // File systems without unnamed files answer one of these; anything else is a real error.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Saved first because the calls in Discard can change errno. Discard is called by hand because
    // a constructor that throws does not run the destructor.
    const int error = errno;
    Discard();
    ThrowWriteError(FPath, error);
  }
#endif
  // A unique name beside the final one, created exclusively (never an existing file or link).
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = NewTemporaryName();
    FFd = openat(FDirFd, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                 0666);
    if (FFd >= 0) {
      FTempName = candidate;
      return;
    }
    // Only a name collision is worth another try with a new name.
    if (errno != EEXIST) break;
  }
  const int error = errno;
  Discard();
  ThrowWriteError(FPath, error);
}

TReplacementFile::~TReplacementFile() { Discard(); }

// Can be called repeatedly, as each handle and name is cleared once released. The unlink needs
// FDirFd, so the folder is closed last; an unnamed file disappears when it is closed.
void TReplacementFile::Discard() noexcept {
  if (FFd >= 0) close(FFd);
  FFd = -1;
  if (!FTempName.empty() && FDirFd >= 0) unlinkat(FDirFd, FTempName.c_str(), 0);
  FTempName.clear();
  if (FDirFd >= 0) close(FDirFd);
  FDirFd = -1;
}

void TReplacementFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(FPath, errno);
    }
    // The system may accept fewer bytes than asked, so the loop goes on with the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
    FWritten += static_cast<unsigned long long>(n);
  }
  // Eight full writes of 1 MiB reach the step of 8 MiB and start one write-back.
  if (FWritten - FWriteBackAt >= kWriteBackStep) StartWriteBack();
}

void TReplacementFile::StartWriteBack() noexcept {
  if (FWritten == FWriteBackAt) return;
  // Only a hint: a failure here shows up again, and is reported, when the file is flushed.
  sync_file_range(FFd, static_cast<off_t>(FWriteBackAt),
                  static_cast<off_t>(FWritten - FWriteBackAt), SYNC_FILE_RANGE_WRITE);
  FWriteBackAt = FWritten;
}

void TReplacementFile::SetMode(unsigned mode) {
  if (fchmod(FFd, static_cast<mode_t>(mode)) != 0) ThrowWriteError(FPath, errno);
}

void TReplacementFile::SetModified(FileTime time) noexcept {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, but tv_nsec may not be negative. Half a second before 1970 gives
  // 0 s and -500000000 ns, which becomes -1 s and 500000000 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1000000000;
  }
  futimens(FFd, times);
}

// The data must be on disk before the rename, or a power cut could leave the final name on
// incomplete content.
void TReplacementFile::Commit() {
  Flush();
  Place();
}

void TReplacementFile::Flush() {
  if (fdatasync(FFd) != 0) ThrowWriteError(FPath, errno);
}

void TReplacementFile::FlushFileSystem() {
  if (syncfs(FFd) != 0) ThrowWriteError(FPath, errno);
}

unsigned long long TReplacementFile::Device() const {
  struct stat st {};
  if (fstat(FFd, &st) != 0) ThrowWriteError(FPath, errno);
  return static_cast<unsigned long long>(st.st_dev);
}

void TReplacementFile::Place() {
  std::vector<int> handles;
  Place(handles);
  for (int fd : handles) close(fd);
}

void TReplacementFile::Place(std::vector<int>& handles) {
  // Runs while the target is still untouched, so an exception from the hook leaves the old file in
  // place.
  if (auto hook = BeforePlaceHook.load()) hook(FPath);
  if (FUnnamed) {
    // Give the finished file a unique name first; rename then replaces the old file atomically.
    const std::string procPath = "/proc/self/fd/" + std::to_string(FFd);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = NewTemporaryName();
      // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes the new name
      // refer to that file and not to the link.
      if (linkat(AT_FDCWD, procPath.c_str(), FDirFd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        FTempName = candidate;
        error = 0;
        break;
      }
      error = errno;
      if (error != EEXIST) break;
    }
    if (FTempName.empty()) ThrowWriteError(FPath, error ? error : EEXIST);
  }
  if (close(FFd) != 0) {
    // Linux releases the descriptor even when close reports an error, so Discard must not close it
    // again.
    FFd = -1;
    ThrowWriteError(FPath, errno);
  }
  FFd = -1;
  // O_PATH needs no read permission on the old file and, with O_NOFOLLOW, takes a link itself.
  // With no old file this is -1 and the rename simply creates the name.
  const int old = openat(FDirFd, FName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (renameat(FDirFd, FTempName.c_str(), FDirFd, FName.c_str()) != 0) {
    const int error = errno;
    if (old >= 0) close(old);
    ThrowWriteError(FPath, error);
  }
  FTempName.clear();
  // The caller now owns these handles and must close them; an old file without other links keeps
  // its disk space until then.
  if (old >= 0) handles.push_back(old);
  handles.push_back(FDirFd);
  FDirFd = -1;
}

}  // namespace drak
