// Run locks on the archive and on the data folder.
#include "core/run/RunLock.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/Errors.h"
#include "core/Tools.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak {

namespace {

// Guards archives and data folders with lock files whose text tells others who holds them.
// HolderText writes that text, and ValueOf, WhoHolds and BusyFolderMessage turn it back into a
// message when a lock proves to be held. KindWord serves both sides, so its words must stay the
// same for writer and reader. LockArchive takes a new lock on each call, while LockDataFolder
// first looks in a map of this process's own locks, guarded by a mutex.
const char* KindWord(RunKind kind) {
  switch (kind) {
    case RunKind::Backup:
      return "backup";
    case RunKind::Restore:
      return "herstel";
    case RunKind::Undo:
      return "ongedaan-maken";
  }
  return "";
}

// The text a holder writes into its lock file, one "key=value" per line.
std::string HolderText(RunKind kind) {
  return std::string("DRAK\nrun=") + KindWord(kind) + "\ncomputer=" + platform::ComputerName() +
         "\nproces=" + std::to_string(platform::ProcessId()) + "\n";
}

// Matches the key only at the start of a line, and returns an empty string both for a missing key
// and for an empty value.
std::string ValueOf(const std::string& text, const std::string& key) {
  const std::string start = key + "=";
  for (std::size_t at = 0; at < text.size();) {
    // Without a final newline, find gives npos and min turns that into the end of the text, so a
    // last line cut short is still read.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, start.size(), start) == 0) {
      std::string value = text.substr(at + start.size(), end - at - start.size());
      if (!value.empty() && value.back() == '\r') value.pop_back();
      return value;
    }
    at = end + 1;
  }
  return {};
}

// " (computer X, proces N)", or nothing when the holder's text cannot be read (it may be
// writing it at this very moment).
std::string WhoHolds(const std::string& text) {
  const std::string computer = ValueOf(text, "computer");
  const std::string process = ValueOf(text, "proces");
  // One known value is enough for a message: with only proces=412 the result is " (computer
  // onbekend, proces 412)".
  if (computer.empty() && process.empty()) return "";
  return " (computer " + (computer.empty() ? std::string("onbekend") : computer) + ", proces " +
         (process.empty() ? std::string("onbekend") : process) + ")";
}

std::string BusyFolderMessage(const std::string& folder, const std::string& holderText) {
  const std::string run = ValueOf(holderText, "run");
  std::string what;
  if (run == KindWord(RunKind::Backup))
    what = "Er loopt al een backup van " + folder;
  else if (run == KindWord(RunKind::Restore))
    what = "Er loopt al een herstel naar " + folder;
  else if (run == KindWord(RunKind::Undo))
    what = "In " + folder + " wordt al een herstel ongedaan gemaakt";
  else
    what = "De map " + folder + " is al in gebruik door een backup of herstel";
  return what + WhoHolds(holderText);
}

// Makes "data/" and "data" the same key in gFolderLocks; a single character stays, so the root "/"
// does not become empty.
std::string WithoutTrailingDelimiter(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == platform::PathDelim))
    folder.pop_back();
  return folder;
}

// The data-folder locks this process holds, by the path of their file.
std::mutex gFolderLocksLock;
// Weak pointers, so the map itself never keeps a lock alive: it goes with the last TRunLock that
// shares it.
std::map<std::string, std::weak_ptr<platform::LockFile>> gFolderLocks;

}  // namespace

std::string ArchiveLockName(const std::string& archiveFileName) {
  // FNV-1a over the name with ASCII letters folded to lower case.
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : archiveFileName) {
    // Other bytes are hashed unchanged, so accented letters that differ in case give different
    // names.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The cast keeps bytes from 0x80 up from being sign-extended, which would change the hash
    // where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char buf[40];
  // Zero padding keeps the name at 28 characters, well within the buffer.
  std::snprintf(buf, sizeof buf, ".~drak-%016llx.lock", static_cast<unsigned long long>(hash));
  return buf;
}

TRunLock LockArchive(const std::string& archivePath) {
  TRunLock lock;
  lock.FFile = std::make_shared<platform::LockFile>();
  const std::string folder = ExtractFilePath(archivePath);
  const std::string path = folder + ArchiveLockName(ExtractFileName(archivePath));
  bool held = false;
  std::string holder;
  // Take reports two things apart: a failed status means the lock could not be made, while held
  // means that another holder has it.
  if (const platform::Status s = lock.FFile->Take(path, HolderText(RunKind::Backup), held, holder);
      !s)
    throw EInOutError("In de doelmap " + (folder.empty() ? std::string(".") : folder) +
                      " kan de backup niet worden vergrendeld (" + DescribeErrno(s.Code()) + ")");
  if (held) throw EInOutError("Er loopt al een backup naar " + archivePath + WhoHolds(holder));
  return lock;
}

TRunLock LockDataFolder(const std::string& dataFolder, RunKind kind) {
  TRunLock lock;
  const std::string folder = WithoutTrailingDelimiter(dataFolder);
  const std::string path = IncludeTrailingPathDelimiter(folder) + kDataFolderLockName;
  // Held until the new lock is in the map, so two threads cannot both miss the entry and then
  // compete for the same file.
  std::lock_guard<std::mutex> guard(gFolderLocksLock);
  std::erase_if(gFolderLocks, [](const auto& entry) { return entry.second.expired(); });
  // The lookup adds an empty entry for a new path; if no lock follows, the sweep above removes it
  // on a later call. A shared lock keeps the text of its first taker, whatever kind is asked for
  // now.
  if (auto mine = gFolderLocks[path].lock()) {
    lock.FFile = std::move(mine);
    return lock;
  }
  auto file = std::make_shared<platform::LockFile>();
  bool held = false;
  std::string holder;
  if (const platform::Status s = file->Take(path, HolderText(kind), held, holder); !s) {
    // A folder that is not there: the run says so in its own words.
    const auto why = s.Kind();
    // The lock returned here is empty: IsTaken() gives false and no exception is thrown.
    if (why == platform::ErrorKind::NotFound || why == platform::ErrorKind::NotFolder) return lock;
    if (kind == RunKind::Backup &&
        (why == platform::ErrorKind::ReadOnly || why == platform::ErrorKind::NoAccess))
      return lock;
    throw EInOutError("De map " + folder + " kan niet worden vergrendeld (" +
                      DescribeErrno(s.Code()) + ")");
  }
  if (held) throw EInOutError(BusyFolderMessage(folder, holder));
  // Registered only once the lock is really held, so later calls never share one that failed.
  gFolderLocks[path] = file;
  lock.FFile = std::move(file);
  return lock;
}

}  // namespace drak
