// The breakdown of a moment into the local calendar and clock of this computer, and back.
#pragma once

#include <ctime>
#include <string>

namespace drak::platform {

struct LocalTimeParts {
  std::tm fields{};  // as localtime gives them
  std::string zone;  // the time zone's name or abbreviation at that moment ("CET"); may be empty
};

// The local time of t; false when the system cannot break it down. Moments before 1970 are
// broken down too.
bool LocalTimeOf(std::time_t t, LocalTimeParts& out);

// The moment that the local calendar date and clock time of `fields` (year, month, day, hour,
// minute, second; tm_isdst is ignored) name, also before 1970; false when the system cannot
// work it out.
bool MomentOfLocal(const std::tm& fields, std::time_t& out);

}  // namespace drak::platform
