// What tells two processes apart that had the same process id (one ended, the id given again,
// perhaps after a restart of the computer).
#pragma once

#include <string>

namespace drak::platform {

// A text that stays the same for the life of the process with this id and differs for a later
// process that gets the id again; empty when the system cannot say (no such process, or one this
// user may not look at).
std::string ProcessStartStamp(long pid);

}  // namespace drak::platform
