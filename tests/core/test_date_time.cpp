// Local date-times to moments and back, before 1970 too: file times of old documents are
// shown in the installation list.
#include <gtest/gtest.h>

#include <chrono>

#include "core/DateTime.h"

namespace drak {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(DateTimeTest, LocalTimesRoundTripAndKeepTheirOrder) {
  // Clock times away from the small hours, where summer time starts and ends.
  const LocalDateTime cases[] = {
      {1927, 5, 18, 0, 0, 1, 0},
      {1944, 8, 1, 12, 30, 0, 0},
      {1969, 12, 31, 23, 59, 59, 0},
      {1970, 1, 1, 12, 0, 0, 0},
      {2014, 12, 15, 10, 19, 5, 250},
      {2030, 6, 1, 8, 0, 0, 0},
      // Beyond the 32-bit second count of some C libraries, which ends in January 2038.
      {2038, 6, 1, 8, 0, 0, 0},
      {2107, 12, 31, 12, 0, 0, 0},
  };
  FileTime previous = FileTime::min();
  for (const LocalDateTime& c : cases) {
    SCOPED_TRACE(FormatLocal("yyyy-MM-dd HH:mm:ss", c));
    const FileTime moment = FromLocal(c);
    EXPECT_GT(moment, previous);
    previous = moment;
    const LocalDateTime back = ToLocal(moment);
    EXPECT_EQ(FormatLocal("yyyy-MM-dd HH:mm:ss", back), FormatLocal("yyyy-MM-dd HH:mm:ss", c));
    EXPECT_EQ(back.millisecond, c.millisecond);
  }
}

// The second before 1970 (whose count is -1, the value that also stands for an error) and
// the days around it convert both ways.
TEST(DateTimeTest, MomentsAroundTheEpoch) {
  for (const long long s : {-86400LL * 365 * 40, -86401LL, -1LL, 0LL, 1LL}) {
    SCOPED_TRACE(s);
    const FileTime moment{std::chrono::duration_cast<FileTime::duration>(seconds(s))};
    EXPECT_EQ(FromLocal(ToLocal(moment)), moment);
  }
}

}  // namespace
}  // namespace drak
