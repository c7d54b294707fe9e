// Paths on POSIX systems.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace drak::platform {

using namespace posix;

Status ResolvePath(const std::string& path, std::string& resolved) {
  char buf[PATH_MAX];
  // On failure `resolved` keeps its old value, since only a complete result is copied out of the
  // buffer.
  if (!::realpath(OrCurrent(path), buf)) return LastError();
  resolved = buf;
  return {};
}

long NameLimit(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for an error and for no fixed limit; either way the constant stands in.
  return n > 0 ? n : NAME_MAX;
}

long PathLimit(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  return n > 0 ? n : PATH_MAX;
}

// Counted in bytes, as NAME_MAX is, so "é" in UTF-8 counts as 2.
long NameLength(const std::string& name) { return static_cast<long>(name.size()); }

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

std::string NormalPath(const std::string& path) {
  // Works on the text alone: "a/../b" becomes "b" even where a is a link leading elsewhere.
  return std::filesystem::path(path).lexically_normal().string();
}

bool IsCreatableName(const std::string& name) {
  // The explicit length 2 keeps the NUL in the searched set; without it the string would end after
  // "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace drak::platform
