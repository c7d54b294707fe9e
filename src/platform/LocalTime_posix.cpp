// Local time on POSIX: localtime_r and mktime, and the zone abbreviation they report, with a
// cache per thread in front of them. The C library converts under one process-wide lock, and
// mktime looks at the time-zone file again on every call when TZ is not set; a backup
// converts the time of every entry on many threads at once.
#include "platform/LocalTime.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace drak::platform {

namespace {

struct TLocalSlot {
  bool used = false;
  std::int64_t t = 0;
  std::tm fields{};
  std::string zone;
};

struct TMomentSlot {
  bool used = false;
  std::uint64_t key = 0;
  bool ok = false;
  std::int64_t moment = 0;
};

// Direct-mapped: a slot per hash of the second; a miss converts through the C library. The
// results depend only on the moment (or the fields) and the time zone, so they stay exact as
// long as the zone is the same; a change of TZ empties the cache.
class TLocalTimeCache {
 public:
  TLocalSlot& Local(std::int64_t t) {
    Refresh();
    return FLocal[Hash(static_cast<std::uint64_t>(t))];
  }
  TMomentSlot& Moment(std::uint64_t key) {
    Refresh();
    return FMoment[Hash(key)];
  }

 private:
  static constexpr std::size_t kSlots = 512;
  static std::size_t Hash(std::uint64_t v) {
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> 55) & (kSlots - 1);
  }
  void Refresh() {
    const char* tz = std::getenv("TZ");
    if (FKnown && (tz != nullptr) == FTzSet && (!tz || FTz == tz)) return;
    FKnown = true;
    FTzSet = tz != nullptr;
    FTz = tz ? tz : "";
    // localtime_r reads TZ only once per process; the new zone must be loaded.
    ::tzset();
    for (auto& s : FLocal) s.used = false;
    for (auto& s : FMoment) s.used = false;
  }
  bool FKnown = false;
  bool FTzSet = false;
  std::string FTz;
  std::array<TLocalSlot, kSlots> FLocal{};
  std::array<TMomentSlot, kSlots> FMoment{};
};

TLocalTimeCache& Cache() {
  thread_local TLocalTimeCache cache;
  return cache;
}

// The fields as one number when each is in its ordinary range (only those are cached: fields
// out of range carry over in mktime, and are rare); false otherwise.
bool KeyOf(const std::tm& f, std::uint64_t& key) {
  if (f.tm_mon < 0 || f.tm_mon > 11 || f.tm_mday < 1 || f.tm_mday > 31 || f.tm_hour < 0 ||
      f.tm_hour > 23 || f.tm_min < 0 || f.tm_min > 59 || f.tm_sec < 0 || f.tm_sec > 60 ||
      f.tm_year < -20000 || f.tm_year > 20000)
    return false;
  key = static_cast<std::uint64_t>(f.tm_year + 20000);
  for (const int v : {f.tm_mon, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec})
    key = key * 64 + static_cast<std::uint64_t>(v);
  return true;
}

}  // namespace

bool LocalTimeOf(std::int64_t t, LocalTimeParts& out) {
  const std::time_t tt = static_cast<std::time_t>(t);
  if (static_cast<std::int64_t>(tt) != t) return false;
  TLocalSlot& slot = Cache().Local(t);
  if (!slot.used || slot.t != t) {
    std::tm fields{};
    if (!localtime_r(&tt, &fields)) return false;
    slot.used = true;
    slot.t = t;
    slot.fields = fields;
    slot.zone = fields.tm_zone ? fields.tm_zone : "";
  }
  out.fields = slot.fields;
  out.zone = slot.zone;
  return true;
}

bool MomentOfLocal(const std::tm& fields, std::int64_t& out) {
  std::uint64_t key = 0;
  TMomentSlot* slot = nullptr;
  if (KeyOf(fields, key)) {
    slot = &Cache().Moment(key);
    if (slot->used && slot->key == key) {
      out = slot->moment;
      return slot->ok;
    }
  }
  std::tm tm = fields;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  out = static_cast<std::int64_t>(t);
  // -1 is also the second before 1970; mktime then leaves errno alone.
  const bool ok = t != static_cast<std::time_t>(-1) || errno == 0;
  if (slot) *slot = {true, key, ok, out};
  return ok;
}

}  // namespace drak::platform
