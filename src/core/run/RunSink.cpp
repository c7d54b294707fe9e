// The run log shared by the backup and the restore run.
#include "core/run/RunSink.h"

namespace drak {

std::string TRunLog::Format(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Once the arguments run out, placeholders stay as text: "%s of %d" with only "3" gives "3 of
    // %d". Inserted text is not scanned again.
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'd') && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void TRunLog::Log(const std::string& message) {
  FSink.LogLine(DateTimeToText(FContext.now()) + "  " + message);
  const std::uint32_t now = FContext.tick();
  // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, so it
  // pumps.
  if (FLastPumpTick != 0 && static_cast<std::uint32_t>(now - FLastPumpTick) < 25) return;
  FSink.Pump();
  // Read afresh, so that time spent inside Pump does not count towards the 25 ms.
  FLastPumpTick = FContext.tick();
}

void TRunLog::LogFmt(const std::string& format, std::initializer_list<std::string> args) {
  Log(Format(format, args));
}

}  // namespace drak
