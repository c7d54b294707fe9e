// Local time on POSIX: localtime_r and the zone abbreviation it reports.
#include "platform/LocalTime.h"

namespace drak::platform {

bool LocalTimeOf(std::time_t t, LocalTimeParts& out) {
  if (!localtime_r(&t, &out.fields)) return false;
  out.zone = out.fields.tm_zone ? out.fields.tm_zone : "";
  return true;
}

}  // namespace drak::platform
