// The start of a process on Windows: its creation time (GetProcessTimes).
#include "platform/ProcessStamp.h"

#include <windows.h>

#include <cstdint>

namespace drak::platform {

std::string ProcessStartStamp(long pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return {};
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool ok = ::GetProcessTimes(h, &created, &exited, &kernel, &user) != 0;
  ::CloseHandle(h);
  if (!ok) return {};
  return std::to_string((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) |
                        created.dwLowDateTime);
}

}  // namespace drak::platform
