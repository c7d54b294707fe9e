// Regional settings and local date-time texts, as the user's regional formats give them.
#pragma once

#include <chrono>
#include <string>

namespace drak {

// The user's regional formats, read by the user interface at start-up (QLocale formats:
// d dd M MM yy yyyy H HH h hh m mm s ss zzz AP ap A a t, other characters literal, 'quoted'
// text; h is a 12-hour field only when the format shows AM/PM, as in QLocale).
// The defaults are the Dutch ones: 15-12-2014 10:19:05, 1,3 KB.
struct RegionalSettings {
  std::string decimalSeparator = ",";
  std::string shortDateFormat = "dd-MM-yyyy";
  std::string longTimeFormat = "HH:mm:ss";
  std::string timeSeparator = ":";
};

// The process-wide regional settings; tests set them explicitly.
const RegionalSettings& Regional();
void SetRegional(const RegionalSettings& settings);

// An instant (file times, "now").
using FileTime = std::chrono::system_clock::time_point;

// An instant broken down in local time.
struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  std::string zone = {};  // the time-zone abbreviation ("CET"), shown by the format letter t
};

LocalDateTime ToLocal(FileTime t);
FileTime FromLocal(const LocalDateTime& local);

// Formats a local date-time with a QLocale-style format string.
std::string FormatLocal(const std::string& format, const LocalDateTime& t);

// Short date, a blank, long time: the platform's default date-time text.
std::string DateTimeToText(FileTime t, const RegionalSettings& rs = Regional());

}  // namespace drak
