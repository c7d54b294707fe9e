// Flushing a file in the background on POSIX: fdatasync on a thread of its own.
#include "platform/BackgroundFlush.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace drak::platform {

struct BackgroundFlush::Impl {
  explicit Impl(File& f) : file(f) {}

  File& file;
  std::mutex mutex;
  std::condition_variable wake;
  bool wanted = false, stop = false;
  Status failure;
  std::thread thread;  // started by the first request

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return wanted || stop; });
      if (!wanted) return;  // stopped, and every flush asked for is done
      wanted = false;
      lock.unlock();
      const Status s = file.FlushData();
      lock.lock();
      if (!s && failure.Ok()) failure = s;
    }
  }

  Status Stop() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex);
    return failure;
  }
};

BackgroundFlush::BackgroundFlush(File& file) : FImpl(std::make_unique<Impl>(file)) {}

BackgroundFlush::~BackgroundFlush() { (void)FImpl->Stop(); }

void BackgroundFlush::Request() noexcept {
  Impl& m = *FImpl;
  {
    std::lock_guard lock(m.mutex);
    if (m.stop) return;
    if (!m.thread.joinable()) {
      try {
        m.thread = std::thread([&m] { m.Run(); });
      } catch (...) {
        return;  // without a thread the final flush does it all
      }
    }
    m.wanted = true;
  }
  m.wake.notify_one();
}

Status BackgroundFlush::Finish() { return FImpl->Stop(); }

}  // namespace drak::platform
