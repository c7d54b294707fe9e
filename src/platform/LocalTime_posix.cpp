// Local time on POSIX: localtime_r and mktime, and the zone abbreviation they report.
#include "platform/LocalTime.h"

#include <cerrno>

namespace drak::platform {

bool LocalTimeOf(std::time_t t, LocalTimeParts& out) {
  if (!localtime_r(&t, &out.fields)) return false;
  out.zone = out.fields.tm_zone ? out.fields.tm_zone : "";
  return true;
}

bool MomentOfLocal(const std::tm& fields, std::time_t& out) {
  std::tm tm = fields;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  errno = 0;
  out = std::mktime(&tm);
  // -1 is also the second before 1970; mktime then leaves errno alone.
  return out != static_cast<std::time_t>(-1) || errno == 0;
}

}  // namespace drak::platform
