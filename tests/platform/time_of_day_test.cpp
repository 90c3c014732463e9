#include "platform/time_of_day.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

TEST(TimeOfDay, FollowsTheVirtualClockAndWrapsAtMidnight) {
  VirtualClock clock;
  TimeOfDay time(clock, 23 * 3600 + 59 * 60 + 58.5);
  EXPECT_NEAR(time.Seconds(), 86398.501, 1e-5);  // each reading costs 1 ms of virtual time
  EXPECT_EQ(clock.Now(), 1'000'000);
  EXPECT_EQ(time.HoursMinutes(), "23:59");
  clock.Advance(1'500'000'000);
  EXPECT_NEAR(time.Seconds(), 0.003, 1e-5);
  EXPECT_EQ(time.HoursMinutes(), "00:00");
  clock.Advance(3'723'000'000'000);  // 1 h 2 min 3 s
  EXPECT_EQ(time.HoursMinutes(), "01:02");
}

}  // namespace
}  // namespace morvik
