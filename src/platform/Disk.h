// How much room a disk has left.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

namespace drak::platform {

struct DiskSpace {
  std::uint64_t available = 0;  // bytes this user may still write
  std::uint64_t blockSize = 0;  // the unit a file's size is rounded up to on the disk
};

// The room left on the disk that holds the existing folder `folder` (UTF-8).
Status QueryDiskSpace(const std::string& folder, DiskSpace& space);

}  // namespace drak::platform
