// TPumpClock.
#include "ui/PumpClock.h"

#include "platform/Platform.h"

namespace drak::ui {

namespace {
constexpr std::array<std::uint32_t, 2> kInterval = {25, 50};
}

std::uint32_t TPumpClock::Now() const { return FTick ? FTick() : platform::TickCount(); }

void TPumpClock::Throttled(TPump kind, const std::function<void()>& pump) {
  const auto k = static_cast<std::size_t>(kind);
  std::uint32_t& last = FLastPumpTick[k];
  // With last at 4294967290 and Now() at 10 the difference wraps to 16, so Progress still waits.
  if (last != 0 && static_cast<std::uint32_t>(Now() - last) < kInterval[k]) return;
  pump();
  // Read afresh, so the pump's own duration does not use up the interval.
  last = Now();
}

}  // namespace drak::ui
