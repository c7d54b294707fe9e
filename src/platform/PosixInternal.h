// What the POSIX sources of the file layer share. Private to src/platform.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/File.h"

namespace drak::platform::posix {

inline Status LastError() { return Status(errno ? errno : EIO); }

inline Status Check(int rc) { return rc == 0 ? Status() : LastError(); }

inline const char* OrCurrent(const std::string& path) { return path.empty() ? "." : path.c_str(); }

inline void CloseFd(int& fd) noexcept {
  if (fd < 0) return;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  fd = -1;
}

// ---- Entries (Entry_posix.cpp) -------------------------------------------------------------

EntryKind KindOf(mode_t mode);
void Fill(const struct stat& st, EntryInfo& info);
Status StatAt(int dirFd, const char* name, EntryInfo& info, Links links);

}  // namespace drak::platform::posix
