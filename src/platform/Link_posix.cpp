// Symbolic and hard links on POSIX systems.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace drak::platform {

using namespace posix;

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

}  // namespace drak::platform
