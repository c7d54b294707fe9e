// The breakdown of a moment into the local calendar and clock of this computer, and back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace drak::platform {

struct LocalTimeParts {
  std::tm fields{};  // as localtime gives them
  std::string zone;  // the time zone's name or abbreviation at that moment ("CET"); may be empty
};

// Moments are seconds since 1970-01-01 00:00 UTC in 64 bits, whatever width the C library's
// time_t has (32 bits in some Windows tool chains, which would end in 2038).

// The local time of t; false when the system cannot break it down. Moments before 1970 are
// broken down too.
bool LocalTimeOf(std::int64_t t, LocalTimeParts& out);

// The moment that the local calendar date and clock time of `fields` (year, month, day, hour,
// minute, second; tm_isdst is ignored) name, also before 1970; false when the system cannot
// work it out.
bool MomentOfLocal(const std::tm& fields, std::int64_t& out);

}  // namespace drak::platform
