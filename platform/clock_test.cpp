/*
 * Tests the calendar arithmetic and the clocks. Day numbers are taken round trip, counted back
 * across month, year and leap-day borders, and mapped to weekdays. A ManualClock is set, advanced,
 * waited on and made to fail, and a RealClock is checked only for the shape of its readings. Last,
 * valid and invalid ISO date-times are parsed.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace qir::platform {
namespace {

TEST(DayNumbers, RoundTripAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(day_number(16010101), 1);
  // The dates sit at month and year ends, on 1900's missing leap day and 2000's leap day, and at
  // both ends of the supported range.
  for (std::int64_t date : {16010101LL, 19000228LL, 19000301LL, 20000229LL, 20000301LL, 20241231LL,
                            20250101LL, 20260301LL, 99991231LL}) {
    auto n = day_number(date);
    ASSERT_TRUE(n) << date;
    EXPECT_EQ(date_of_day_number(*n), date);
  }
  EXPECT_EQ(*day_number(20240301) - *day_number(20240228), 2);  // leap year
  EXPECT_EQ(*day_number(20230301) - *day_number(20230228), 1);
  // Going from 2025-12-30 to 2026-01-01 crosses a year end and counts two days.
  EXPECT_EQ(*day_number(20260101) - *day_number(20251230), 2);
  EXPECT_FALSE(day_number(20230229));
  EXPECT_FALSE(day_number(19000229));
  EXPECT_FALSE(day_number(20231301));
}

TEST(ManualClock, ReadsAdvancesAndFails) {
  // The clock starts one hundredth before midnight of a year end, so a 10 ms advance rolls the
  // time, the date and the year at once.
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
  // One failed read returns false and leaves "00000000" in place. The next read succeeds and shows
  // the three minutes advanced meanwhile.
  clock.fail_reads(1);
  EXPECT_FALSE(clock.read_time(time));
  EXPECT_EQ(time, "00000000");
  clock.advance(std::chrono::minutes(3));
  EXPECT_TRUE(clock.read_time(time));
  EXPECT_EQ(time, "00030000");
}


TEST(DayNumbers, LookBacksCrossMonthsYearsAndLeapDays) {
  struct Case {
    std::int64_t date;
    int days_back;
    std::int64_t expected;
  };
  // Each case subtracts `days_back` from a date's day number and maps the result back to a date.
  const Case cases[] = {
      {20240301, 3, 20240227},  // 29 February counts
      {20230301, 3, 20230226},
      {20250103, 6, 20241228},  // across the year
      {20000301, 1, 20000229},  // century leap year
      {21000301, 1, 21000228},  // century without a leap day
      {20251001, 1, 20250930},
      {16010102, 1, 16010101},
  };
  for (const auto& c : cases) {
    auto n = day_number(c.date);
    ASSERT_TRUE(n) << c.date;
    EXPECT_EQ(date_of_day_number(*n - c.days_back), c.expected) << c.date;
  }
  // Day 0 is 1600-12-31, which lies before the range.
  EXPECT_FALSE(date_of_day_number(0));  // before 1601-01-01
  EXPECT_FALSE(date_of_day_number(*day_number(99991231) + 1));
  // 20240100 has day 0, 100000101 has year 10000, and -20240101 is negative; all are refused.
  for (std::int64_t bad : {0LL, 16001231LL, 20240001LL, 20240100LL, 20240431LL, 100000101LL, -20240101LL})
    EXPECT_FALSE(day_number(bad)) << bad;
}

TEST(DayNumbers, WeekdaysOfDayNumbers) {
  struct Case {
    std::int64_t date;
    int weekday;
  };
  // 1970-01-01 was a Thursday (4) and 2027-01-03 a Sunday (7), which checks both ends of the
  // numbering.
  const Case cases[] = {{16010101, 1}, {20240229, 4}, {20250903, 3}, {20261231, 4}, {20270103, 7}, {19700101, 4}};
  for (const auto& c : cases) EXPECT_EQ(weekday_of_day_number(*day_number(c.date)), c.weekday) << c.date;
}

TEST(ManualClock, FailedReadsLeaveEveryItemAsItWas) {
  // The three failures are used up by the three reads, and every item keeps its value. The 10 ms
  // wait then carries the clock into 29 February.
  ManualClock clock(2024, 2, 28, 23, 59, 59, 99);
  std::string time = "12345678", date = "991231";
  int weekday = 5;
  clock.fail_reads(3);
  EXPECT_FALSE(clock.read_time(time));
  EXPECT_FALSE(clock.read_date(date));
  EXPECT_FALSE(clock.read_weekday(weekday));
  EXPECT_EQ(time, "12345678");
  EXPECT_EQ(date, "991231");
  EXPECT_EQ(weekday, 5);
  clock.wait(std::chrono::milliseconds(10));  // a wait takes no real time and moves the clock
  EXPECT_TRUE(clock.read_date(date));
  EXPECT_EQ(date, "240229");
  EXPECT_TRUE(clock.read_weekday(weekday));
  EXPECT_EQ(weekday, 4);
  EXPECT_TRUE(clock.is_virtual());
  clock.set(2024, 2, 29, 8, 5, 7, 3);
  auto r = clock.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hhmmsscc(), "08050703");
  EXPECT_EQ(r->yyyymmdd(), "20240229");
  // A hundredths value of 3 counts as 30 milliseconds.
  EXPECT_EQ(r->millis_of_day(), ((8 * 60 + 5) * 60 + 7) * 1000 + 30);
  // 24 hours after 29 February 2024 is 1 March.
  clock.advance(std::chrono::hours(24));
  EXPECT_EQ(clock.read()->yymmdd(), "240301");
}

// Real time varies, so only the shape is checked: 8 and 6 digits and a weekday of 1..7. The
// clock's weekday must also agree with the weekday computed from its date's day number.
TEST(RealClock, ReadsAPlausibleLocalTime) {
  RealClock clock;
  EXPECT_FALSE(clock.is_virtual());
  std::string time, date;
  int weekday = 0;
  ASSERT_TRUE(clock.read_time(time));
  ASSERT_TRUE(clock.read_date(date));
  ASSERT_TRUE(clock.read_weekday(weekday));
  EXPECT_EQ(time.size(), 8u);
  EXPECT_EQ(date.size(), 6u);
  EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GE(weekday, 1);
  EXPECT_LE(weekday, 7);
  auto r = clock.read();
  ASSERT_TRUE(r);
  auto n = day_number(std::stoll(r->yyyymmdd()));
  ASSERT_TRUE(n);
  EXPECT_EQ(weekday_of_day_number(*n), r->weekday);
}

TEST(ParseIsoTime, TakesValidDateTimesOnly) {
  auto r = parse_iso_time("2024-02-29T13:45:09");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->yyyymmdd(), "20240229");
  EXPECT_EQ(r->hhmmsscc(), "13450900");
  EXPECT_EQ(r->weekday, 4);
  EXPECT_TRUE(parse_iso_time("2025-09-03 14:30:25"));
  // The cases are a non-leap 29 February, month 13, hour 24, minute 60, a date without a time, a
  // wrong separator, and a letter inside the month.
  for (const char* bad : {"2023-02-29T00:00:00", "2024-13-01T00:00:00", "2024-01-01T24:00:00",
                          "2024-01-01T00:60:00", "2024-01-01", "2024-01-01X00:00:00", "2024-0a-01T00:00:00"})
    EXPECT_FALSE(parse_iso_time(bad)) << bad;
}

}  // namespace
}  // namespace qir::platform
