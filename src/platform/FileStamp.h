// What shows that an open file changed: its size and its change times, read from the file
// itself, so that a backup can tell whether a file it read changed meanwhile.
#pragma once

#include <cstdint>

#include "platform/File.h"

namespace drak::platform {

struct FileStamp {
  std::int64_t size = 0;
  // In the system's own units (nanoseconds on POSIX, 100 ns on Windows). Every write moves
  // `changed` (the inode change time; Windows' ChangeTime), even one that puts the last-write
  // time back.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

Status QueryStamp(const File& file, FileStamp& stamp);

}  // namespace drak::platform
