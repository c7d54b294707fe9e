// The system's error numbers on POSIX systems: what kind of failure each stands for, and its text.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace drak::platform {

using namespace posix;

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
    // Removing a folder that still has entries gives ENOTEMPTY, or EEXIST on some systems; both
    // end up as the same kind.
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
    // A rename between two file systems is something the system cannot do, not a disk failure, so
    // it is kept apart from Io.
    case EXDEV:
      return ErrorKind::NotSupported;
    default:
      return ErrorKind::Other;
  }
}

// Gives one representative number for each kind, chosen so that ClassifyError leads back to the
// same kind. The other direction loses detail: EPERM becomes NoAccess, which becomes EACCES.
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
    // With no default label a compiler can warn when a new kind is added but not handled; until
    // then it would end at EINVAL, as Other does.
    case ErrorKind::Other:
      break;
  }
  return EINVAL;
}

// The text is copied at once, since a later strerror call may overwrite its buffer.
std::string SystemErrorText(int code) { return std::strerror(code); }

// Runs the operation once: the waiting is for Windows, where another program's open handle can
// block a rename or delete.
Status RetryWhileHeld(const std::function<Status()>& operation) { return operation(); }

}  // namespace drak::platform
