// --keep N: which dated backups of a base name go.
#include "cli/Retention.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace drak::cli {

namespace {

// The date of " (dd-mm-yy).zip" after baseName, as yyyymmdd; nullopt when name is no such name.
std::optional<int> DateOf(const std::string& name, const std::string& baseName) {
  const std::string tail = " (dd-mm-yy).zip";
  if (name.size() != baseName.size() + tail.size() || name.compare(0, baseName.size(), baseName))
    return std::nullopt;
  const std::string rest = name.substr(baseName.size());
  int digits[6], n = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char want = tail[i];
    if (want == 'd' || want == 'm' || want == 'y') {
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
      digits[n++] = rest[i] - '0';
    } else if (rest[i] != want) {
      return std::nullopt;
    }
  }
  const int day = digits[0] * 10 + digits[1], month = digits[2] * 10 + digits[3];
  const int year = 2000 + digits[4] * 10 + digits[5];
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return year * 10000 + month * 100 + day;
}

}  // namespace

std::vector<std::string> DatedBackupsBeyond(const std::vector<std::string>& names,
                                            const std::string& baseName, const std::string& newName,
                                            int keep) {
  std::vector<std::pair<int, std::string>> older;
  for (const std::string& name : names) {
    if (name == newName) continue;
    if (const auto date = DateOf(name, baseName)) older.emplace_back(*date, name);
  }
  // Newest first: those after the first keep - 1 (the new backup is the keep-th) go.
  std::sort(older.begin(), older.end(), std::greater<>());
  std::vector<std::string> beyond;
  const std::size_t kept = keep > 1 ? static_cast<std::size_t>(keep - 1) : 0;
  for (std::size_t i = kept; i < older.size(); ++i) beyond.push_back(older[i].second);
  return beyond;
}

}  // namespace drak::cli
