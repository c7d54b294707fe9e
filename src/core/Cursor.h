// The screen cursor as core sees it: a hook that the user interface installs.
#pragma once

#include <functional>

namespace drak {

enum class TCursor { Default, Hourglass };

// The user interface installs these; without them (tests, command line) cursors are no-ops.
struct CursorHooks {
  std::function<TCursor()> get;
  std::function<void(TCursor)> set;
};
void SetCursorHooks(CursorHooks hooks);
TCursor GetScreenCursor();
void SetScreenCursor(TCursor c);

// Shows the hourglass for its lifetime and puts back the cursor found on entry, also on error.
class ScopedHourglass {
 public:
  ScopedHourglass() : FPrevious(GetScreenCursor()) { SetScreenCursor(TCursor::Hourglass); }
  ~ScopedHourglass() { SetScreenCursor(FPrevious); }
  ScopedHourglass(const ScopedHourglass&) = delete;
  ScopedHourglass& operator=(const ScopedHourglass&) = delete;

 private:
  TCursor FPrevious;
};

}  // namespace drak
