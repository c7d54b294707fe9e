// Temporary names and stale-leftover clean-up on POSIX.
#include "core/TempNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

namespace drak {

namespace {

// These pieces are used both to build names and to recognise them, so a changed prefix or suffix
// leaves older leftovers unmatched by the clean-up.
constexpr const char* kTempPrefix = ".~drak-";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kRunPrefix = "DRAK-";

// Reads "<digits>" at text[pos...] up to `stop`; false when there are none or the number is
// absurd. pos moves behind the digits.
bool ReadPid(const std::string& text, std::size_t& pos, char stop, long& pid) {
  const std::size_t start = pos;
  long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    // Refuses 2147483648 and up. pos is then left inside the number, so a caller must give up on
    // false.
    if (value > 0x7fffffffL) return false;
    ++pos;
  }
  // A pid of 0 is refused, but leading zeros pass: "007-" reads as 7.
  if (pos == start || pos >= text.size() || text[pos] != stop || value <= 0) return false;
  ++pos;
  pid = value;
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

}  // namespace

std::string NewTemporaryName() {
  static std::mutex lock;
  static std::mt19937_64 rng{std::random_device{}()};
  unsigned long long r;
  {
    // The generator is shared by all threads and drawing from it changes its state. The formatting
    // below uses only locals and needs no lock.
    std::lock_guard<std::mutex> guard(lock);
    r = rng();
  }
  char buf[64];
  // The zero padding gives exactly 16 lower-case digits, which IsOwnTemporaryName relies on: pid
  // 42 and r = 255 give ".~drak-42-00000000000000ff.tmp".
  std::snprintf(buf, sizeof buf, "%s%ld-%016llx%s", kTempPrefix, static_cast<long>(::getpid()), r,
                kTempSuffix);
  return buf;
}

bool IsOwnTemporaryName(const std::string& name, long* pid) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t pos = prefix.size();
  long value = 0;
  if (!ReadPid(name, pos, '-', value)) return false;
  // The exact length keeps the indexing below in range and rules out extra text. In
  // ".~drak-42-00000000000000ff.tmp" pos is 10, and 10 + 16 + 4 = 30.
  if (name.size() != pos + 16 + suffix.size()) return false;
  for (std::size_t i = 0; i < 16; ++i)
    if (!IsHexDigit(name[pos + i])) return false;
  if (name.compare(pos + 16, suffix.size(), suffix) != 0) return false;
  if (pid) *pid = value;
  return true;
}

std::string RunFolderTemplate() {
  // IsOwnRunFolderName expects six ASCII letters or digits where the X's stand, so their number
  // must match the 6 there.
  return std::string(kRunPrefix) + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
}

bool IsOwnRunFolderName(const std::string& name, long* pid) {
  const std::string prefix = kRunPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t pos = prefix.size();
  long value = 0;
  if (!ReadPid(name, pos, '-', value)) return false;
  if (name.size() != pos + 6) return false;
  for (std::size_t i = pos; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  if (pid) *pid = value;
  return true;
}

bool ProcessIsGone(long pid) {
  // For kill, zero and negative numbers mean process groups, not one process.
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return false;
  // Signal 0 delivers nothing and only tests for existence. EPERM means the process lives under
  // another user, so only ESRCH counts as gone. A pid in use again by another process keeps the
  // leftover in place.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

// Calls fn(name) for every entry of folder that is owned by this user and of the wanted kind
// (never a link), whose name `accept` takes and whose process is gone.
template <typename Accept, typename Fn>
int ForEachStale(const std::string& folder, bool wantFolder, Accept accept, Fn fn) {
  const std::string root = WithSlash(folder.empty() ? std::string(".") : folder);
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    long pid = 0;
    // The name is tested first, as it supplies the pid; "." and ".." drop out here too.
    if (!accept(name, &pid) || !ProcessIsGone(pid)) continue;
    struct stat st {};
    // Without following links, a link is judged as itself and fails both type tests below.
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_uid != ::geteuid()) continue;
    if (wantFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    if (fn(dfd, root + name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::string& folder) {
  return ForEachStale(
      folder, false, [](const std::string& n, long* p) { return IsOwnTemporaryName(n, p); },
      [](int, const std::string& path) { return ::unlink(path.c_str()) == 0; });
}

int RemoveStaleRunFolders(const std::string& tempFolder) {
  return ForEachStale(
      tempFolder, true, [](const std::string& n, long* p) { return IsOwnRunFolderName(n, p); },
      [](int, const std::string& path) {
        std::error_code ec;  // remove_all does not follow links inside the folder
        std::filesystem::remove_all(path, ec);
        // A folder that could only be partly emptied is not counted; a later call can try it
        // again.
        return !ec;
      });
}

}  // namespace drak
