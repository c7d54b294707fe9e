// Looking up entries on POSIX systems: kind, size, times, owner and identity of a file or folder.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace drak::platform {

namespace posix {

// Turns a path, or a name inside an open folder, into an EntryInfo. QueryEntry passes the path on
// to StatAt, which makes one fstatat call and lets Fill translate the answer, so a failed lookup
// leaves info as it was. IsExecutableFile starts from the same lookup. Sockets, pipes and devices
// come out as Other.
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
  // Drops the file type bits and keeps set-user-ID, set-group-ID and sticky: 0100644 becomes 0644.
  info.permissions = static_cast<unsigned>(st.st_mode) & 07777u;
  info.ownedByUser = st.st_uid == ::geteuid();
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.fileId = static_cast<std::uint64_t>(st.st_ino);
}

Status StatAt(int dirFd, const char* name, EntryInfo& info, Links links) {
  struct stat st {};
  // With links followed, a link whose target is gone fails here instead of giving Link.
  const int flags = links == Links::Followed ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dirFd, name, &st, flags) != 0) return LastError();
  Fill(st, info);
  return {};
}

}  // namespace posix

using namespace posix;

// ---- Entries -------------------------------------------------------------------------------

Status QueryEntry(const std::string& path, EntryInfo& info, Links links) {
  return StatAt(AT_FDCWD, OrCurrent(path), info, links);
}

bool IsExecutableFile(const std::string& path) {
  EntryInfo info;
  // The kind test matters because X_OK also succeeds for a folder that may be searched.
  return !path.empty() && QueryEntry(path, info, Links::Followed) && info.kind == EntryKind::File &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace drak::platform
