// Local time on POSIX: localtime_r and mktime, and the zone abbreviation they report.
#include "platform/LocalTime.h"

#include <cerrno>

namespace drak::platform {

bool LocalTimeOf(std::int64_t t, LocalTimeParts& out) {
  const std::time_t tt = static_cast<std::time_t>(t);
  if (static_cast<std::int64_t>(tt) != t || !localtime_r(&tt, &out.fields)) return false;
  out.zone = out.fields.tm_zone ? out.fields.tm_zone : "";
  return true;
}

bool MomentOfLocal(const std::tm& fields, std::int64_t& out) {
  std::tm tm = fields;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  out = static_cast<std::int64_t>(t);
  // -1 is also the second before 1970; mktime then leaves errno alone.
  return t != static_cast<std::time_t>(-1) || errno == 0;
}

}  // namespace drak::platform
