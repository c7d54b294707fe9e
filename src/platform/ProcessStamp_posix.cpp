// The start of a process on Linux: the boot's id and the process's start time in clock ticks
// since that boot (field 22 of /proc/<pid>/stat). Elsewhere no stamp.
#include "platform/ProcessStamp.h"

#include <fstream>
#include <sstream>

namespace drak::platform {

std::string ProcessStartStamp(long pid) {
  std::string boot;
  if (!std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot) || boot.empty())
    return {};
  std::string stat;
  if (!std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat)) return {};
  // The name in parentheses may hold blanks; the fields after its last ')' do not.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return {};
  return boot + ":" + field;
}

}  // namespace drak::platform
