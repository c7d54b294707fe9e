// Flushing a file that is still being written, on a thread of its own, so that the flush at the
// end of the writing finds little left to do.
#pragma once

#include <memory>

#include "platform/File.h"

namespace drak::platform {

// Where the disk keeps its own write cache (a virtual disk on a host), writing the pages back
// early does not make the final flush short: that flush then empties the device's cache of
// everything written before it. A flush of what was written so far, asked for now and then
// while the writing goes on, spreads that work over the writing.
class BackgroundFlush {
 public:
  // `file` must stay open until Finish has returned (or this object is gone).
  explicit BackgroundFlush(File& file);
  // Finishes as Finish does, its failure left to the caller's own flush.
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for a flush of the file's content written so far and returns at once; requests made
  // while a flush is under way make one more flush after it. Only a hint: where the system
  // does not gain from it (Windows), or no thread can be started, nothing happens.
  void Request() noexcept;
  // Waits until every flush asked for is done and gives the first failure among them; later
  // requests do nothing. The system reports a write error to one flush only, so the caller's
  // own final flush would not see an error met here.
  Status Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace drak::platform
