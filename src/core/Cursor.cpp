// The cursor hooks.
#include "core/Cursor.h"

namespace drak {

namespace {
// Keeps one process-wide set of cursor hooks; while a hook is not installed, reading gives Default
// and setting does nothing.
CursorHooks& Hooks() {
  static CursorHooks hooks;
  return hooks;
}
}  // namespace

void SetCursorHooks(CursorHooks hooks) { Hooks() = std::move(hooks); }
TCursor GetScreenCursor() { return Hooks().get ? Hooks().get() : TCursor::Default; }
void SetScreenCursor(TCursor c) {
  if (Hooks().set) Hooks().set(c);
}

}  // namespace drak
