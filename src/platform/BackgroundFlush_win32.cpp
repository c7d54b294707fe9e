// Flushing a file in the background on Windows: not done. Windows writes back on its own, and
// the final FlushFileBuffers does the rest.
#include "platform/BackgroundFlush.h"

namespace drak::platform {

struct BackgroundFlush::Impl {};

BackgroundFlush::BackgroundFlush(File&) {}

BackgroundFlush::~BackgroundFlush() = default;

void BackgroundFlush::Request() noexcept {}

Status BackgroundFlush::Finish() { return {}; }

}  // namespace drak::platform
