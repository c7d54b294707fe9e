// TPumpClock: the throttles of the window's message pumps, with the tick count they read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace drak::ui {

// The window pumps its messages from deep inside long work; these pumps are throttled, each
// kind on its own, by the tick of its last pump. The clock lives as long as the main window,
// so a second run on the same window follows the same rule as the first: nothing is reset.
class TPumpClock {
 public:
  enum class TPump { Progress, Measure };

  // The millisecond tick count read; empty: the system's.
  using TickSource = std::function<std::uint32_t()>;
  void SetTickSource(TickSource tick) { FTick = std::move(tick); }

  // Runs pump when the last pump of this kind is at least its interval ago (an unsigned
  // difference, so a wrap of the counter is harmless) or none happened yet, and then keeps
  // the tick read after it. Progress pumps at most once per 25 ms, Measure once per 50 ms.
  void Throttled(TPump kind, const std::function<void()>& pump);

 private:
  std::uint32_t Now() const;

  TickSource FTick;
  // LastPumpTick of each kind; 0: no pump yet.
  std::array<std::uint32_t, 2> FLastPumpTick{};
};

}  // namespace drak::ui
