// Local time on Windows: the C runtime's localtime_s, and the zone's name from the system.
#include <windows.h>

#include "platform/LocalTime.h"

namespace drak::platform {

namespace {

std::string NarrowUtf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace

bool LocalTimeOf(std::time_t t, LocalTimeParts& out) {
  if (localtime_s(&out.fields, &t) != 0) return false;
  // Windows has no abbreviations; its names read "W. Europe Standard Time".
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
    out.zone.clear();
  } else {
    out.zone = NarrowUtf8(out.fields.tm_isdst > 0 ? zone.DaylightName : zone.StandardName);
  }
  return true;
}

}  // namespace drak::platform
