// Letting go of what the operating system keeps of a file in its cache, so that the next read
// comes from the medium.
#pragma once

#include <string>

#include "platform/File.h"

namespace drak::platform {

// Drops the cached pages of the file at path. Only pages already on the disk can go, so call it
// after the file was flushed; a read after it then shows what the device stored (a failing or
// fake USB stick gives back other bytes). Pages that another process maps may stay.
Status DropFileCache(const std::string& path);

}  // namespace drak::platform
