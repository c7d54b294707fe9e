// Giving memory that the program freed back to the operating system.
#pragma once

namespace drak::platform {

// Returns the free memory the C library's allocator still holds (from every thread's arena) to
// the system, so that the next phase of a run starts from what is really in use. Costs a walk
// over the heap: call it between phases, not per item.
void ReleaseFreeMemory();

}  // namespace drak::platform
