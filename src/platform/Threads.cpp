// Running one piece of work on several threads at once, with std::thread on every system.
#include "platform/Threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace drak::platform {

void RunOnThreads(unsigned helpers, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: those started and this one share the work.
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace drak::platform
