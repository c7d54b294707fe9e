// Running one piece of work on several threads at once.
#pragma once

#include <functional>

namespace drak::platform {

// Runs `work` on up to `helpers` new threads and on the calling thread, and returns once every
// run of it has returned. Where the system gives fewer threads, fewer run it (at the least the
// calling thread), so `work` must share what there is to do among however many run it, as with
// a common counter. `work` must not throw.
void RunOnThreads(unsigned helpers, const std::function<void()>& work);

}  // namespace drak::platform
