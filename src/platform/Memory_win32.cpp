// Releasing free memory on Windows: the C runtime's heap gives its unused pages back with
// _heapmin.
#include <malloc.h>

#include "platform/Memory.h"

namespace drak::platform {

void ReleaseFreeMemory() { (void)::_heapmin(); }

}  // namespace drak::platform
