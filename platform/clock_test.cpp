#include "platform/clock.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(DayNumbers, RoundTripAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(day_number(16010101), 1);
  for (std::int64_t date : {16010101LL, 19000228LL, 19000301LL, 20000229LL, 20000301LL, 20241231LL,
                            20250101LL, 20260301LL, 99991231LL}) {
    auto n = day_number(date);
    ASSERT_TRUE(n) << date;
    EXPECT_EQ(date_of_day_number(*n), date);
  }
  EXPECT_EQ(*day_number(20240301) - *day_number(20240228), 2);  // leap year
  EXPECT_EQ(*day_number(20230301) - *day_number(20230228), 1);
  EXPECT_EQ(*day_number(20260101) - *day_number(20251230), 2);
  EXPECT_FALSE(day_number(20230229));
  EXPECT_FALSE(day_number(19000229));
  EXPECT_FALSE(day_number(20231301));
}

TEST(ManualClock, ReadsAdvancesAndFails) {
  ManualClock clock(2026, 12, 31, 23, 59, 59, 99);
  std::string time = "old", date = "old";
  int weekday = 0;
  EXPECT_TRUE(clock.read_time(time));
  EXPECT_EQ(time, "23595999");
  EXPECT_TRUE(clock.read_date(date));
  EXPECT_EQ(date, "261231");
  EXPECT_TRUE(clock.read_weekday(weekday));
  EXPECT_EQ(weekday, 4);  // Thursday
  clock.advance(std::chrono::milliseconds(10));
  clock.read_date(date);
  clock.read_time(time);
  EXPECT_EQ(date, "270101");
  EXPECT_EQ(time, "00000000");
  clock.fail_reads(1);
  EXPECT_FALSE(clock.read_time(time));
  EXPECT_EQ(time, "00000000");
  clock.advance(std::chrono::minutes(3));
  EXPECT_TRUE(clock.read_time(time));
  EXPECT_EQ(time, "00030000");
}

}  // namespace
}  // namespace qir
