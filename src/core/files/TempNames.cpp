// Temporary names and stale-leftover clean-up.
#include "core/files/TempNames.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Platform.h"

namespace drak {

namespace {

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
    if (value > 0x7fffffffL) return false;
    ++pos;
  }
  if (pos == start || pos >= text.size() || text[pos] != stop || value <= 0) return false;
  ++pos;
  pid = value;
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == platform::PathDelim) return folder;
  return folder + platform::PathDelim;
}

}  // namespace

std::string NewTemporaryName() {
  static std::mutex lock;
  static std::mt19937_64 rng{std::random_device{}()};
  unsigned long long r;
  {
    std::lock_guard<std::mutex> guard(lock);
    r = rng();
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%ld-%016llx%s", kTempPrefix, platform::ProcessId(), r,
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
  if (name.size() != pos + 16 + suffix.size()) return false;
  for (std::size_t i = 0; i < 16; ++i)
    if (!IsHexDigit(name[pos + i])) return false;
  if (name.compare(pos + 16, suffix.size(), suffix) != 0) return false;
  if (pid) *pid = value;
  return true;
}

bool IsOwnLockName(const std::string& name) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = ".lock";
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string RunFolderTemplate() {
  return std::string(kRunPrefix) + std::to_string(platform::ProcessId()) + "-XXXXXX";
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
  if (pid <= 0) return false;
  if (pid == platform::ProcessId()) return false;
  return !platform::ProcessExists(pid);
}

namespace {

// Calls fn(open folder, path, name) for every entry of folder that is owned by this user and of
// the wanted kind (never a link), whose name `accept` takes and whose process is gone; with
// anyProcess also for the names that carry no process id (accept leaves it 0).
template <typename Fn>
int ForEachStale(const std::string& folder, platform::EntryKind wanted,
                 const std::function<bool(const std::string&, long*)>& accept, Fn fn,
                 bool anyProcess = false) {
  platform::Folder dir;
  if (!dir.Open(folder)) return 0;
  const std::string root = WithSlash(folder.empty() ? std::string(".") : folder);
  int removed = 0;
  platform::FolderEntry e;
  while (dir.Next(e)) {
    long pid = 0;
    if (!accept(e.name, &pid)) continue;
    if (!(anyProcess && pid == 0) && !ProcessIsGone(pid)) continue;
    platform::EntryInfo info;
    if (!dir.Query(e.name, info) || !info.ownedByUser || info.kind != wanted) continue;
    if (fn(dir, root + e.name, e.name)) ++removed;
  }
  return removed;
}

}  // namespace

int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string&, long*)>& ownName) {
  return ForEachStale(folder, platform::EntryKind::File, ownName,
                      [](const platform::Folder&, const std::string& path, const std::string&) {
                        bool removed = false;
                        return platform::RemoveFileUnlessHeld(path, removed).Ok() && removed;
                      });
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
  const int temporary = RemoveStaleFiles(
      folder, [](const std::string& n, long* p) { return IsOwnTemporaryName(n, p); });
  // A lock file left by a run that ended without letting go (killed, or switched off): nobody
  // holds it any more. One taken a moment later by a new run is held, and kept.
  const int locks = ForEachStale(
      folder, platform::EntryKind::File,
      [](const std::string& n, long*) { return IsOwnLockName(n); },
      [](const platform::Folder&, const std::string& path, const std::string&) {
        bool removed = false;
        return platform::RemoveFileUnlessHeld(path, removed).Ok() && removed;
      },
      /*anyProcess=*/true);
  return temporary + locks;
}

int RemoveStaleRunFolders(const std::string& tempFolder) {
  return ForEachStale(
      tempFolder, platform::EntryKind::Folder,
      [](const std::string& n, long* p) { return IsOwnRunFolderName(n, p); },
      [](const platform::Folder&, const std::string& path, const std::string&) {
        return platform::RemoveTree(path).Ok();
      });
}

}  // namespace drak
