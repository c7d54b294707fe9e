// Renaming and removing files on POSIX systems.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <cstdio>
#include <unistd.h>

namespace drak::platform {

using namespace posix;

// ---- Paths ---------------------------------------------------------------------------------

Status RenameOver(const std::string& from, const std::string& to) {
  return Check(::rename(from.c_str(), to.c_str()));
}

Status RemoveFile(const std::string& path) { return Check(::unlink(path.c_str())); }

}  // namespace drak::platform
