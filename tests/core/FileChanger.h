// Changing a file while a backup reads it: once, visibly, or again and again from a thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/File.h"
#include "platform/FileStamp.h"

namespace drak::test {

// The size and change times of a file, as the writer compares them.
inline platform::FileStamp StampOf(const std::string& path) {
  platform::File f;
  platform::FileStamp stamp;
  if (f.Open(path, platform::FileMode::Read)) (void)platform::QueryStamp(f, stamp);
  return stamp;
}

// Changes a file until the system shows it in the file's size or times: a write within the
// same tick of the file system's clock as the one before leaves its times as they were.
inline void ChangeVisibly(const std::string& path, const std::function<void()>& change) {
  const platform::FileStamp before = StampOf(path);
  for (;;) {
    change();
    if (StampOf(path) != before) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A thread that keeps changing a file (its first page, in place) until the object goes.
class TFileChanger {
 public:
  explicit TFileChanger(std::string path)
      : FThread([this, path = std::move(path)] {
          for (unsigned round = 0; !FStop; ++round) {
            ChangeVisibly(path, [&] {
              std::FILE* f = std::fopen(path.c_str(), "r+b");
              if (!f) return;
              const std::string page(4096, static_cast<char>('a' + round % 26));
              std::fwrite(page.data(), 1, page.size(), f);
              std::fclose(f);
            });
          }
        }) {}
  ~TFileChanger() {
    FStop = true;
    FThread.join();
  }
  TFileChanger(const TFileChanger&) = delete;
  TFileChanger& operator=(const TFileChanger&) = delete;

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace drak::test
