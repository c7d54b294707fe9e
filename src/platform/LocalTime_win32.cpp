// Local time on Windows: the C runtime's localtime_s, and the zone's name from the system.
#include <windows.h>

#include "platform/LocalTime.h"
#include "platform/Platform.h"

namespace drak::platform {

bool LocalTimeOf(std::time_t t, LocalTimeParts& out) {
  if (localtime_s(&out.fields, &t) != 0) return false;
  // Windows has no abbreviations; its names read "W. Europe Standard Time".
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
    out.zone.clear();
  } else {
    out.zone = Utf16ToUtf8(out.fields.tm_isdst > 0 ? zone.DaylightName : zone.StandardName);
  }
  return true;
}

}  // namespace drak::platform
