// Operating-system locks on files: whether another process holds a file, and lock files that
// keep a second run away from what a run is working on.
#pragma once

#include <string>

namespace drak::platform {

// True when another process holds `path` (UTF-8) so that replacing or copying it now would
// meet a program in the middle of its work: on Windows it is open for writing elsewhere (or
// byte-range locked), on POSIX another process holds a record lock on it, which is also how
// Wine shows the locks of the Windows programs it runs. Locks this process holds itself do not
// count. A file that does not exist or cannot be opened answers false.
bool FileInUseByOtherProcess(const std::string& path);

}  // namespace drak::platform
