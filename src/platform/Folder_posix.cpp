// Folders on POSIX systems: listing, names inside an open folder, making and removing folders.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace drak::platform {

using namespace posix;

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
    entry.hidden = n[0] == '.';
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

Status Folder::Rename(const std::string& from, const std::string& to, File*) const {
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

Status Folder::FlushFileSystem() const {
  // syncfs reaches the disk on the kernel's own disk file systems (ext2/3/4, XFS, Btrfs, F2FS)
  // and on tmpfs, which has no disk. A FUSE file system (ntfs-3g and exfat-fuse disks, sshfs,
  // cloud mounts, LazyFS) or a network one is not flushed by it: there the caller flushes
  // each file itself.
  struct statfs st {};
  if (::fstatfs(FFd, &st) != 0) return LastError();
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
    case 0x01021994UL:  // tmpfs
      return Check(::syncfs(FFd));
    default:
      return Status(ENOTSUP);
  }
}

Status RemoveFolder(const std::string& path) { return Check(::rmdir(path.c_str())); }

Status RemoveTree(const std::string& path) {
  std::error_code ec;  // remove_all removes links inside the tree, it never follows them
  std::filesystem::remove_all(path, ec);
  return Status(ec.value());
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

}  // namespace drak::platform
