// Local date-time breakdown and a small formatter for QLocale-style format strings.
#include "core/DateTime.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/LocalTime.h"

namespace drak {

namespace {
// Converts instants to local calendar fields and back, and renders those fields through a format
// string. DateTimeToText chains the steps: ToLocal breaks the instant down once, then FormatLocal
// runs for the date and again for the time. The regional formats live in one function-local static
// that SetRegional overwrites, so a reference obtained from Regional() shows later changes.
RegionalSettings& MutableRegional() {
  static RegionalSettings settings;
  return settings;
}

std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}
}  // namespace

const RegionalSettings& Regional() { return MutableRegional(); }
void SetRegional(const RegionalSettings& settings) { MutableRegional() = settings; }

LocalDateTime ToLocal(FileTime t) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970, which keeps the remaining milliseconds within
  // 0 to 999: 0.25 s before the epoch becomes second -1 plus 750 ms.
  const auto secs = floor<seconds>(t);
  platform::LocalTimeParts parts;
  platform::LocalTimeOf(static_cast<std::int64_t>(secs.time_since_epoch().count()), parts);
  const std::tm& tm = parts.fields;
  LocalDateTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millisecond = static_cast<int>(duration_cast<milliseconds>(t - secs).count());
  r.zone = parts.zone;
  return r;
}

FileTime FromLocal(const LocalDateTime& local) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2014 goes in as 114 and 11.
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  std::int64_t tt = -1;  // as mktime gives it for a time it cannot work out
  if (!platform::MomentOfLocal(tm, tt)) tt = -1;
  using namespace std::chrono;
  return FileTime(duration_cast<FileTime::duration>(seconds(tt))) + milliseconds(local.millisecond);
}

// Whether the format shows AM/PM (an unquoted a or A), which makes h a 12-hour field.
bool HasAmPm(const std::string& format) {
  bool quoted = false;
  for (char c : format) {
    if (c == '\'')
      quoted = !quoted;
    else if (!quoted && (c == 'a' || c == 'A'))
      return true;
  }
  return false;
}

// Handles the format one run of equal characters at a time; the run length picks the form, so on
// the 5th "d" gives 5 and "dd" gives 05. Quotes and AM/PM markers advance i themselves and bypass
// the shared step at the end of the loop.
std::string FormatLocal(const std::string& format, const LocalDateTime& t) {
  std::string out;
  const std::size_t n = format.size();
  const bool twelveHour = HasAmPm(format);
  for (std::size_t i = 0; i < n;) {
    const char c = format[i];
    if (c == '\'') {  // quoted literal; '' is a single quote
      std::size_t j = i + 1;
      if (j < n && format[j] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      while (j < n && format[j] != '\'') out += format[j++];
      // Steps past the closing quote. Without one, j equals n here, so the rest has been copied
      // literally and the loop ends.
      i = j + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < n && format[i + run] == c) ++run;
    switch (c) {
      case 'd':
        out += run >= 2 ? Pad(t.day, 2) : std::to_string(t.day);
        break;
      case 'M':
        out += run >= 2 ? Pad(t.month, 2) : std::to_string(t.month);
        break;
      case 'y':
        // Four or more letters give the full year, fewer its last two digits: 2014 becomes 14.
        out += run >= 4 ? Pad(t.year, 4) : Pad(t.year % 100, 2);
        break;
      case 'H':
        out += run >= 2 ? Pad(t.hour, 2) : std::to_string(t.hour);
        break;
      case 'h': {
        int h = t.hour;
        if (twelveHour) {
          // On the 12-hour clock both 0 and 12 show as 12, and 15 shows as 3.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += run >= 2 ? Pad(h, 2) : std::to_string(h);
        break;
      }
      case 't':
        out += t.zone;
        break;
      case 'm':
        out += run >= 2 ? Pad(t.minute, 2) : std::to_string(t.minute);
        break;
      case 's':
        out += run >= 2 ? Pad(t.second, 2) : std::to_string(t.second);
        break;
      case 'z':
        out += run >= 3 ? Pad(t.millisecond, 3) : std::to_string(t.millisecond);
        break;
      case 'A':
      case 'a': {
        // "AP", "ap" or a single "A" / "a".
        const bool upper = c == 'A';
        out += t.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        // Consumes this letter and a P directly after it, not the whole run, so "AP" yields one
        // marker.
        i += (i + 1 < n && (format[i + 1] == 'P' || format[i + 1] == 'p')) ? 2 : 1;
        continue;
      }
      default:
        out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::string DateTimeToText(FileTime t, const RegionalSettings& rs) {
  const auto local = ToLocal(t);
  return FormatLocal(rs.shortDateFormat, local) + " " + FormatLocal(rs.longTimeFormat, local);
}

}  // namespace drak
