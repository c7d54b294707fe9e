// Releasing free memory on POSIX: glibc keeps what threads freed in their arenas until
// malloc_trim; other C libraries return large blocks themselves.
#include "platform/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace drak::platform {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace drak::platform
