// Local time on Windows. The C runtime's localtime_s and mktime refuse moments before 1970, so
// the conversion goes through FILETIME (counted from 1601) and the system's time-zone rules.
#include <windows.h>

#include "platform/LocalTime.h"
#include "platform/Platform.h"

namespace drak::platform {

namespace {

// 100-nanosecond steps between 1601-01-01 and 1970-01-01.
constexpr long long kEpochTicks = 116444736000000000LL;
constexpr long long kTicksPerSecond = 10000000LL;

bool SystemTimeOf(long long t, SYSTEMTIME& out) {
  if (t > (0x7FFFFFFFFFFFFFFFLL - kEpochTicks) / kTicksPerSecond) return false;
  const long long ticks = t * kTicksPerSecond + kEpochTicks;
  if (ticks < 0) return false;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
  return FileTimeToSystemTime(&ft, &out) != 0;
}

bool SecondsOf(const SYSTEMTIME& st, long long& out) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  const long long ticks = static_cast<long long>(
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  out = (ticks - kEpochTicks) / kTicksPerSecond;
  return true;
}

int DayOfYear(int year, int month, int day) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return before[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
}

}  // namespace

bool LocalTimeOf(std::int64_t t, LocalTimeParts& out) {
  SYSTEMTIME utc, local;
  if (!SystemTimeOf(t, utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  long long utcSeconds = 0, localSeconds = 0;
  if (!SecondsOf(utc, utcSeconds) || !SecondsOf(local, localSeconds)) return false;
  std::tm& f = out.fields;
  f = std::tm{};
  f.tm_year = local.wYear - 1900;
  f.tm_mon = local.wMonth - 1;
  f.tm_mday = local.wDay;
  f.tm_hour = local.wHour;
  f.tm_min = local.wMinute;
  f.tm_sec = local.wSecond;
  f.tm_wday = local.wDayOfWeek;
  f.tm_yday = DayOfYear(local.wYear, local.wMonth, local.wDay);
  // Windows has no abbreviations; its names read "W. Europe Standard Time". Summer time is
  // when the offset at that moment differs from the zone's standard offset.
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
    f.tm_isdst = -1;
    out.zone.clear();
  } else {
    const long long standardOffset = -60LL * (zone.Bias + zone.StandardBias);
    f.tm_isdst = localSeconds - utcSeconds != standardOffset ? 1 : 0;
    out.zone = Utf16ToUtf8(f.tm_isdst > 0 ? zone.DaylightName : zone.StandardName);
  }
  return true;
}

bool MomentOfLocal(const std::tm& fields, std::int64_t& out) {
  // Through a FILETIME first, so that fields outside their range (the 32nd of a month, hour
  // 24) carry over as mktime lets them.
  SYSTEMTIME day{};
  const long long months = static_cast<long long>(fields.tm_year) * 12 + fields.tm_mon;
  const long long year = 1900 + (months >= 0 ? months / 12 : (months - 11) / 12);
  day.wYear = static_cast<WORD>(year);
  day.wMonth = static_cast<WORD>(months - (year - 1900) * 12 + 1);
  day.wDay = 1;
  if (year < 1601 || year > 30827) return false;
  long long seconds = 0;
  if (!SecondsOf(day, seconds)) return false;
  seconds += (static_cast<long long>(fields.tm_mday) - 1) * 86400 +
             static_cast<long long>(fields.tm_hour) * 3600 +
             static_cast<long long>(fields.tm_min) * 60 + fields.tm_sec;
  SYSTEMTIME local, utc;
  if (!SystemTimeOf(seconds, local) || !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
    return false;
  long long result = 0;
  if (!SecondsOf(utc, result)) return false;
  out = result;
  return true;
}

}  // namespace drak::platform
