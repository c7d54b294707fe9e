// The breakdown of a moment into the local calendar and clock of this computer.
#pragma once

#include <ctime>
#include <string>

namespace drak::platform {

struct LocalTimeParts {
  std::tm fields{};  // as localtime gives them
  std::string zone;  // the time zone's name or abbreviation at that moment ("CET"); may be empty
};

// The local time of t; false when the system cannot break it down.
bool LocalTimeOf(std::time_t t, LocalTimeParts& out);

}  // namespace drak::platform
